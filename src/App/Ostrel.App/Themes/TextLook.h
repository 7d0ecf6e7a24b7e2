#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlPropertyMap;

namespace Ostrel::App::Themes {

class Styled;

// The style sheet's look of a TextBlock of some classes inside the nearest
// styled element above, for plain Texts that need no styled element of
// their own (the texts of a long list's rows):
//
//     PlacedBorder {
//         classes: ["row"]
//         TextLook { id: small; classes: ["secondary", "small"] }
//         Text { text: model.Role; color: small.color; font: small.font
//                lineHeightMode: Text.FixedHeight; lineHeight: small.lineHeight }
//     }
//
// Font, colour and line height as a kit text takes them, the palette's
// where the sheet gives none; weight, when set, replaces the sheet's.
class TextLook : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QStringList classes READ classes WRITE setClasses NOTIFY classesChanged)
    // a QFont weight; -1 for the sheet's
    Q_PROPERTY(int weight READ weight WRITE setWeight NOTIFY weightChanged)
    Q_PROPERTY(QColor color READ color NOTIFY lookChanged)
    Q_PROPERTY(QFont font READ font NOTIFY lookChanged)
    Q_PROPERTY(double lineHeight READ lineHeight NOTIFY lookChanged)
public:
    explicit TextLook(QObject* parent = nullptr);

    QStringList classes() const { return m_classes; }
    void setClasses(const QStringList& classes);
    int weight() const { return m_weight; }
    void setWeight(int weight);
    // Read as the texts are made: found then, they are laid out once.
    QColor color() const { return Ensure(), m_look.Color; }
    QFont font() const { return Ensure(), m_look.Font; }
    double lineHeight() const { return Ensure(), m_look.LineHeight; }

    struct Look {
        QColor Color = Qt::black;
        QFont Font;
        double LineHeight = 0;
        bool operator==(const Look&) const = default;
    };
    // A TextBlock's look from the sheet's values, with the palette's where
    // they give none (no palette: none).
    static Look Of(const QVariantMap& values, const QQmlPropertyMap* palette);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void classesChanged();
    void weightChanged();
    void lookChanged();

private:
    // A binding that reads the look while it is found takes it as it reads
    // it: a change signal then would be a loop.
    enum Notice { Notify, Reading };
    void Ensure() const { if (!m_owner) const_cast<TextLook*>(this)->FindOwner(Reading); }
    void FindOwner(Notice notice);
    void Apply(Notice notice);

    QStringList m_classes;
    int m_weight = -1;
    Look m_look;
    Styled* m_owner = nullptr;
};

} // namespace Ostrel::App::Themes
