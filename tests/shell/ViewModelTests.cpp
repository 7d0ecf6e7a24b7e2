/*
 * Checks the change notifications that view models send to their bindings, first on a small sample
 * model and then on the main window's model. A setter that changes a value announces it before and
 * after, then announces the properties computed from it; an equal value stays silent. A recorder
 * keeps the events in order, so a test can compare whole sequences. The window tests add the
 * notice line and the rules for a shown page.
 */
#include "App/Ostrel.App/ViewModels/MainWindowViewModel.h"
#include "App/Ostrel.App/ViewModels/Message/MessageViewModel.h"
#include "App/Ostrel.App/ViewModels/ViewModelBase.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QVariant>

#include <optional>

using namespace Ostrel::App::ViewModels;

namespace {

// A model with one plain, one optional and one computed property.
class SampleViewModel : public ViewModelBase {
    Q_OBJECT
    Q_PROPERTY(int Count READ Count NOTIFY CountChanged)
    Q_PROPERTY(bool IsEmpty READ IsEmpty NOTIFY IsEmptyChanged)
public:
    int Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    // IsEmpty and Summary follow from the count, so they are named here to be announced with it.
    // Summary has no Q_PROPERTY, so it appears in the general notification without a signal of its
    // own.
    void SetCount(int value) { SetProperty(m_count, value, "Count", { "IsEmpty", "Summary" }); }
    void SetLabel(std::optional<QString> value) { SetProperty(m_label, std::move(value), "Label"); }

signals:
    void CountChanged();
    void IsEmptyChanged();

private:
    int m_count = 0;
    // Starts as no value, which differs from an empty text: setting QString() on a new model is
    // therefore a change.
    std::optional<QString> m_label;
};

// Every notification in order: "changing:X", "changed:X", and "notify:X" for
// a Q_PROPERTY's own signal.
class Recorder {
public:
    // Connected without a context object and with a raw this, so the recorder must stay in place,
    // and the model must announce nothing once the recorder is gone.
    explicit Recorder(ObservableObject* model)
    {
        QObject::connect(model, &ObservableObject::PropertyChanging, [this](const QString& n) { Events << "changing:" + n; });
        QObject::connect(model, &ObservableObject::PropertyChanged, [this](const QString& n) { Events << "changed:" + n; });
    }
    QStringList Events;
};

} // namespace

TEST(ObservableObject, NotificationOrder)
{
    struct Case {
        const char* name;
        std::function<void(SampleViewModel&)> act;
        QStringList expected;
    };
    // The first row goes from 0 to 3. Count gets a changing event and a changed event, while the
    // dependents get only changed, in the order SetCount lists them.
    const QList<Case> cases = {
        { "a change: changing, changed, then the dependents in order",
          [](SampleViewModel& m) { m.SetCount(3); },
          { "changing:Count", "changed:Count", "notify:Count", "changed:IsEmpty", "notify:IsEmpty", "changed:Summary" } },
        { "an equal value raises nothing", [](SampleViewModel& m) { m.SetCount(0); }, {} },
        { "texts compare ordinally: case differs",
          [](SampleViewModel& m) {
              m.SetLabel(QStringLiteral("abc"));
              m.SetLabel(QStringLiteral("ABC"));
          },
          { "changing:Label", "changed:Label", "changing:Label", "changed:Label" } },
        { "an equal text raises nothing once set",
          [](SampleViewModel& m) {
              m.SetLabel(QStringLiteral("abc"));
              m.SetLabel(QStringLiteral("abc"));
          },
          { "changing:Label", "changed:Label" } },
        { "an empty text is not none",
          [](SampleViewModel& m) { m.SetLabel(QString()); },
          { "changing:Label", "changed:Label" } },
    };
    for (const Case& c : cases) {
        // Each case needs a new model: SetCount(0) is an equal value only because the count starts
        // at 0.
        SampleViewModel model;
        Recorder recorder(&model);
        // These signals belong to the sample model and the recorder knows only the base type, so
        // they are connected here and write into the same list.
        QObject::connect(&model, &SampleViewModel::CountChanged, [&] { recorder.Events << "notify:Count"; });
        QObject::connect(&model, &SampleViewModel::IsEmptyChanged, [&] { recorder.Events << "notify:IsEmpty"; });
        c.act(model);
        EXPECT_EQ(recorder.Events, c.expected) << c.name;
    }
}

TEST(MainWindowViewModel, NoticeAndHasNoticeChangeTogether)
{
    MainWindowViewModel window;
    EXPECT_EQ(window.CurrentPage(), nullptr);
    EXPECT_FALSE(window.Notice());
    EXPECT_FALSE(window.HasNotice());

    Recorder recorder(&window);
    int hasNoticeSignals = 0;
    QObject::connect(&window, &MainWindowViewModel::HasNoticeChanged, [&] { ++hasNoticeSignals; });

    window.SetNotice(QStringLiteral("Update ready"));
    EXPECT_TRUE(window.HasNotice());
    EXPECT_EQ(window.property("Notice").toString(), "Update ready");
    // HasNotice is computed from the notice, so it is announced as changed but has no changing
    // event.
    EXPECT_EQ(recorder.Events, (QStringList { "changing:Notice", "changed:Notice", "changed:HasNotice" }));
    EXPECT_EQ(hasNoticeSignals, 1);

    // An empty notice hides the line.
    window.SetNotice(QString(""));
    // The text is empty but not null, a different case from the null text set through the property
    // below.
    EXPECT_FALSE(window.HasNotice());
    EXPECT_EQ(hasNoticeSignals, 2);

    // From a binding, a null text is no notice.
    window.setProperty("Notice", QString());
    // A QString property cannot hold "no value", so a null text written through it has to become
    // one.
    EXPECT_FALSE(window.Notice());
    EXPECT_FALSE(window.property("HasNotice").toBool());
}

TEST(MainWindowViewModel, SettingTheShownPageAgainRaisesNothing)
{
    MainWindowViewModel window;
    // The page is a local variable, so the window must not delete it.
    MessageViewModel page(QStringLiteral("Invalid configuration"), QStringLiteral("The server address is unusable."));
    int signals_ = 0;
    QObject::connect(&window, &MainWindowViewModel::CurrentPageChanged, [&] { ++signals_; });

    window.SetCurrentPage(&page);
    window.SetCurrentPage(&page);
    // The second call passes the same pointer, so the count stays at 1.
    EXPECT_EQ(signals_, 1);
    EXPECT_EQ(window.property("CurrentPage").value<QObject*>(), &page);
    EXPECT_EQ(page.property("Title").toString(), "Invalid configuration");
    EXPECT_EQ(page.property("Message").toString(), "The server address is unusable.");

    window.SetCurrentPage(nullptr);
    EXPECT_EQ(signals_, 2);
    EXPECT_EQ(window.CurrentPage(), nullptr);
}

TEST(MainWindowViewModel, APageDestroyedElsewhereIsNoLongerShown)
{
    MainWindowViewModel window;
    auto* page = new MessageViewModel(QStringLiteral("t"), QStringLiteral("m"));
    window.SetCurrentPage(page);
    delete page;
    // Nobody told the window about the deletion, so it must notice by itself or it would return a
    // dangling pointer.
    EXPECT_EQ(window.CurrentPage(), nullptr);
}

#include "ViewModelTests.moc"
