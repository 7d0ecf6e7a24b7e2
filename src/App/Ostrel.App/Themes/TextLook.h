#pragma once

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace Ostrel::App::Themes {

class Styled;
struct StyleElement;

// A text's look as a kit text takes it: font, colour and line height.
struct TextValues {
    QColor Color = Qt::black;
    QFont Font;
    double LineHeight = 0;
    bool operator==(const TextValues&) const = default;
};

// The style sheet's look of an element of some classes inside the nearest
// styled element above, for plain items that need no styled element of
// their own (the texts and badges of a long list's rows). It follows that
// element's style: its states, its place and the variant in force.
class ElementLook : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
    // Also as one text, "secondary small": a text is given as the look is
    // made, before the items that read it, where a list is given after them
    // and the look is found again.
    Q_PROPERTY(QStringList classes READ classes WRITE setClasses NOTIFY classesChanged)
    // Plain Texts that take the look's text part (font, colour and a fixed
    // line height), written into them as they are given and at each change:
    // a list row's texts need no bindings of their own for it.
    //     TextLook { classes: "secondary small"; texts: [role, status] }
    Q_PROPERTY(QQmlListProperty<QObject> texts READ texts)
public:
    explicit ElementLook(QObject* parent = nullptr);

    QStringList classes() const { return m_classes; }
    void setClasses(const QStringList& classes);
    QQmlListProperty<QObject> texts();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void classesChanged();
    void lookChanged();

protected:
    // Read as the items are made: found then, they are laid out once.
    void Ensure() const
    {
        if (!m_owner)
            const_cast<ElementLook*>(this)->FindOwner(Reading);
    }
    // The values of the elements, each inside the one before, inside the owner.
    QVariantMap ValuesOf(const QList<StyleElement>& chain) const;
    // Looks again; true when the look changed.
    virtual bool Update() = 0;
    // What the texts are given.
    virtual TextValues TextPart() const = 0;
    void Refresh();

private:
    // A binding that reads the look while it is found takes it as it reads
    // it: a change signal then would be a loop.
    enum Notice { Notify, Reading };
    void FindOwner(Notice notice);
    void Apply(Notice notice, bool found = false);
    void Write(QObject* text) const;
    static void AppendText(QQmlListProperty<QObject>* list, QObject* text);
    static qsizetype TextCount(QQmlListProperty<QObject>* list);
    static QObject* TextAt(QQmlListProperty<QObject>* list, qsizetype index);
    static void ClearTexts(QQmlListProperty<QObject>* list);

    QStringList m_classes;
    Styled* m_owner = nullptr;
    QList<QPointer<QObject>> m_texts;
};

// A TextBlock's look, for a plain Text:
//
//     PlacedBorder {
//         classes: ["row"]
//         TextLook { id: small; classes: ["secondary", "small"]; texts: [role] }
//         Text { id: role; text: model.Role }
//     }
//
// or read through bindings: color: small.color; font: small.font;
// lineHeightMode: Text.FixedHeight; lineHeight: small.lineHeight.
// Font, colour and line height as a kit text takes them, the palette's
// where the sheet gives none; weight, when set, replaces the sheet's.
class TextLook : public ElementLook {
    Q_OBJECT
    QML_ELEMENT
    // a QFont weight; -1 for the sheet's
    Q_PROPERTY(int weight READ weight WRITE setWeight NOTIFY weightChanged)
    Q_PROPERTY(QColor color READ color NOTIFY lookChanged)
    Q_PROPERTY(QFont font READ font NOTIFY lookChanged)
    Q_PROPERTY(double lineHeight READ lineHeight NOTIFY lookChanged)
public:
    explicit TextLook(QObject* parent = nullptr);

    int weight() const { return m_weight; }
    void setWeight(int weight);
    QColor color() const { return Ensure(), m_look.Color; }
    QFont font() const { return Ensure(), m_look.Font; }
    double lineHeight() const { return Ensure(), m_look.LineHeight; }

    using Look = TextValues;
    // A TextBlock's look from the sheet's values, with that of the palette
    // in force at `at` where they give none.
    static Look Of(const QVariantMap& values, const QObject* at);

signals:
    void weightChanged();

protected:
    bool Update() override;
    TextValues TextPart() const override { return m_look; }

private:
    int m_weight = -1;
    Look m_look;
};

// A Border's look and that of a plain TextBlock inside it, for a Rectangle
// and its Text:
//
//     Rectangle {
//         BoxLook { id: badge; classes: ["badge", "info"] }
//         color: badge.background; radius: badge.radius
//         border.color: badge.borderColor; border.width: badge.borderWidth
//         implicitWidth: Math.max(badge.minWidth, label.implicitWidth + badge.leftPadding + badge.rightPadding)
//         Text { id: label; x: badge.leftPadding; y: badge.topPadding; color: badge.textColor; font: badge.textFont }
//     }
//
// One border width: a box whose sides differ is a PlacedBorder.
class BoxLook : public ElementLook {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor background READ background NOTIFY lookChanged)
    Q_PROPERTY(QColor borderColor READ borderColor NOTIFY lookChanged)
    Q_PROPERTY(double borderWidth READ borderWidth NOTIFY lookChanged)
    Q_PROPERTY(double radius READ radius NOTIFY lookChanged)
    Q_PROPERTY(double leftPadding READ leftPadding NOTIFY lookChanged)
    Q_PROPERTY(double topPadding READ topPadding NOTIFY lookChanged)
    Q_PROPERTY(double rightPadding READ rightPadding NOTIFY lookChanged)
    Q_PROPERTY(double bottomPadding READ bottomPadding NOTIFY lookChanged)
    Q_PROPERTY(double minWidth READ minWidth NOTIFY lookChanged)
    Q_PROPERTY(double minHeight READ minHeight NOTIFY lookChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY lookChanged)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY lookChanged)
    Q_PROPERTY(QFont textFont READ textFont NOTIFY lookChanged)
    Q_PROPERTY(double textLineHeight READ textLineHeight NOTIFY lookChanged)
public:
    explicit BoxLook(QObject* parent = nullptr);

    QColor background() const { return Ensure(), m_look.Background; }
    QColor borderColor() const { return Ensure(), m_look.BorderColor; }
    double borderWidth() const { return Ensure(), m_look.BorderWidth; }
    double radius() const { return Ensure(), m_look.Radius; }
    double leftPadding() const { return Ensure(), m_look.Padding.left(); }
    double topPadding() const { return Ensure(), m_look.Padding.top(); }
    double rightPadding() const { return Ensure(), m_look.Padding.right(); }
    double bottomPadding() const { return Ensure(), m_look.Padding.bottom(); }
    double minWidth() const { return Ensure(), m_look.MinWidth; }
    double minHeight() const { return Ensure(), m_look.MinHeight; }
    bool shown() const { return Ensure(), m_look.Shown; }
    QColor textColor() const { return Ensure(), m_look.Text.Color; }
    QFont textFont() const { return Ensure(), m_look.Text.Font; }
    double textLineHeight() const { return Ensure(), m_look.Text.LineHeight; }

protected:
    bool Update() override;
    TextValues TextPart() const override { return m_look.Text; }

private:
    struct Look {
        QColor Background = Qt::transparent;
        QColor BorderColor = Qt::transparent;
        double BorderWidth = 0;
        double Radius = 0;
        QMarginsF Padding;
        double MinWidth = 0;
        double MinHeight = 0;
        bool Shown = true;
        TextLook::Look Text;
        bool operator==(const Look&) const = default;
    };
    Look m_look;
};

} // namespace Ostrel::App::Themes
