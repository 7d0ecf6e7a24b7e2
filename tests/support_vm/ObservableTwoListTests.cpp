/*
 * Checks the order in which SetProperty announces a member and its two kinds of dependents. The
 * listeners log each name with the value readable at that moment, so "@0" or "@5" shows on which
 * side of the store a notice was sent. The sample class has Q_OBJECT in a source file, which is
 * why the moc output is included at the end.
 */
#include "App/Ostrel.App/ViewModels/ObservableObject.h"

#include <QStringList>

#include <gtest/gtest.h>

using Ostrel::App::ViewModels::ObservableObject;

namespace {

// A member with one dependent told before and after, and one told after only.
class TwoListSample : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(int Value READ Value NOTIFY ValueChanged)
    Q_PROPERTY(int Doubled READ Doubled NOTIFY DoubledChanged)
public:
    int Value() const { return m_value; }
    int Doubled() const { return m_value * 2; }
    // Label has no property here: a name in the lists is announced as text, while Doubled also has
    // a NOTIFY signal to fire.
    bool SetValue(int value) { return SetProperty(m_value, value, "Value", { "Doubled" }, { "Label" }); }
    bool SetOld(int value) { return SetProperty(m_value, value, "Value", { "Doubled" }); }

signals:
    void ValueChanged();
    void DoubledChanged();

private:
    int m_value = 0;
};

} // namespace

TEST(ObservableTwoLists, DependentsHearTheChangeComingAndTheChangedOnlyAfter)
{
    TwoListSample sample;
    QStringList events;
    QObject::connect(&sample, &ObservableObject::PropertyChanging,
        [&](const QString& name) { events << u'-' + name + u'@' + QString::number(sample.Value()); });
    QObject::connect(&sample, &ObservableObject::PropertyChanged,
        [&](const QString& name) { events << name + u'@' + QString::number(sample.Value()); });
    QObject::connect(&sample, &TwoListSample::DoubledChanged, [&] { events << QStringLiteral("notify:Doubled"); });

    EXPECT_TRUE(sample.SetValue(5));
    EXPECT_EQ(events, (QStringList { "-Value@0", "-Doubled@0", "Value@5", "Doubled@5", "notify:Doubled", "Label@5" }));
    events.clear();
    // Storing an equal value returns false and stays silent.
    EXPECT_FALSE(sample.SetValue(5));
    EXPECT_TRUE(events.isEmpty());

    // The older form still announces the coming change for the member alone.
    EXPECT_TRUE(sample.SetOld(6));
    EXPECT_EQ(events, (QStringList { "-Value@5", "Value@6", "Doubled@6", "notify:Doubled" }));
}

#include "ObservableTwoListTests.moc"
