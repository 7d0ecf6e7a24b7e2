#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QQuickItem>
#include <QRectF>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace Ostrel::App::Themes {

class Styled;

// The round badge of an avatar, its initials and its presence dot, drawn as
// one picture, made of pictures of the box and the dot shared by every badge
// that looks alike:
//
//     AvatarDisc { width: 30; height: 30; radius: 15; borderColor: "#C9D2DE"; borderWidth: 1; presence: "online" }
//
// A list carries one a row; two rounded rectangles of the software scene
// graph each paint a picture of their own for every row. The dot is a child
// item ("PresenceDot", over the badge's children) that places the dot, whose
// look is the sheet's Ellipse of classes "presence" and "online" or
// "session" inside the badge; an empty presence shows no dot. The picture
// reaches as far as the dot does, beyond the badge's bounds.
//
// The badge takes its own look from its place in the sheet (a Border of
// class "avatar" and its classes: size, fill, ring, corner radius), and
// draws its initials in the picture too, in the look of the sheet's
// TextBlock inside it (textColor, textFont, textLineHeight) as a plain Text
// centred in it would: a list row's avatar carries no styled element but
// itself, and no text item. It tells whether the pointer is over it (for a
// tooltip) without taking the hover from the row around it.
class AvatarDisc : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // classes besides "avatar"
    Q_PROPERTY(QStringList classes READ classes WRITE setClasses NOTIFY classesChanged)
    // the letters drawn in the middle
    Q_PROPERTY(QString initials READ initials WRITE setInitials NOTIFY initialsChanged)
    Q_PROPERTY(bool hovered READ hovered NOTIFY hoveredChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY lookChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY lookChanged)
    Q_PROPERTY(double borderWidth READ borderWidth WRITE setBorderWidth NOTIFY lookChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY lookChanged)
    // "", "offline", "online" or "session".
    Q_PROPERTY(QString presence READ presence WRITE setPresence NOTIFY presenceChanged)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY textLookChanged)
    Q_PROPERTY(QFont textFont READ textFont NOTIFY textLookChanged)
    Q_PROPERTY(double textLineHeight READ textLineHeight NOTIFY textLookChanged)
public:
    explicit AvatarDisc(QQuickItem* parent = nullptr);

    QStringList classes() const { return m_classes; }
    void setClasses(const QStringList& classes);
    QString initials() const { return m_initials; }
    void setInitials(const QString& initials);
    bool hovered() const { return m_hovered; }
    QColor color() const { return m_fill; }
    void setColor(const QColor& color);
    QColor borderColor() const { return m_ring; }
    void setBorderColor(const QColor& color);
    double borderWidth() const { return m_ringWidth; }
    void setBorderWidth(double width);
    double radius() const { return m_radius; }
    void setRadius(double radius);
    QString presence() const { return m_presence; }
    void setPresence(const QString& presence);
    QColor textColor() const { return EnsureStyle(Reading), m_textColor; }
    QFont textFont() const { return EnsureStyle(Reading), m_textFont; }
    double textLineHeight() const { return EnsureStyle(Reading), m_textLineHeight; }

    // A rounded box of a fill inside a ring, as a picture at a pixel ratio.
    static QImage Picture(const QSizeF& size, double radius, const QColor& fill, const QColor& ring, double ringWidth,
        double ratio);

    // What a badge draws: its box, and its dot where one shows.
    struct Look {
        QSizeF Size;
        double Radius = 0;
        QColor Fill = Qt::transparent;
        QColor Ring = Qt::transparent;
        double RingWidth = 0;
        bool Dot = false;
        QRectF DotRect;  // in the badge's coordinates
        QColor DotFill = Qt::transparent;
        QColor DotStroke = Qt::transparent;
        double DotStrokeWidth = 0;
        QString Initials;
        QFont TextFont;
        QColor TextColor = Qt::black;
        double TextLineHeight = 0;
        double Ratio = 1;
        // The badge's box and the dot's, in the badge's coordinates.
        QRectF Bounds() const;
    };
    // The initials over the box and the dot's circle over both, as a picture of the bounds.
    static QImage Picture(const Look& look);

signals:
    void lookChanged();
    void presenceChanged();
    void textLookChanged();
    void classesChanged();
    void initialsChanged();
    void hoveredChanged();

protected:
    void classBegin() override;
    void componentComplete() override;
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;

private:
    // A binding that reads the text's look while its style is found takes
    // the new look as it reads it: a change signal then would be a loop.
    enum Notice { Notify, Reading };
    // Its place in the sheet, set as it is made.
    void Place();
    QStringList SheetClasses() const;
    // Its look, read at the first need.
    void EnsureStyle(Notice notice = Notify) const;
    // The sheet's look for the badge, its text and its dot.
    void ApplyStyle(Notice notice = Notify);
    // The dot's look, for the presence shown.
    void ReadDot();
    // The dot at the bottom right, wherever the badge's size puts it.
    void PlaceDot();
    void SetHovered(bool hovered);

    QColor m_fill = Qt::transparent;
    QColor m_ring = Qt::transparent;
    double m_ringWidth = 0;
    double m_radius = 0;
    QString m_presence;
    QString m_initials;
    QColor m_textColor = Qt::black;
    QFont m_textFont;
    double m_textLineHeight = 0;
    QStringList m_classes;
    bool m_hovered = false;
    Styled* m_style = nullptr;
    bool m_applied = false;
    class Dot;
    Dot* m_dot = nullptr;
};

} // namespace Ostrel::App::Themes
