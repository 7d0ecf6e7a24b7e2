#pragma once

#include <QColor>
#include <QMarginsF>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace Ostrel::App::Themes {

class Styled;

// A long list's row box: the sheet's Border of its classes as a
// PlacedBorder draws it (fill, the lines of its sides, padding, minimum
// height, shown), drawn by the item itself:
//
//     RowBox {
//         id: row
//         classes: "row"
//         x: row.leftMargin
//         width: ListView.view.width - row.leftMargin - row.rightMargin
//         contentImplicitHeight: content.implicitHeight
//         Item { id: content; x: row.leftPadding; y: row.topPadding; width: row.availableWidth }
//     }
//
// A list makes one a row, and a PlacedBorder's items and bindings cost more
// than the row's own content. Its width is given (the list's, less the
// sheet's side margins that it tells); square corners, no shadow, no clip:
// a box that has any of them is a PlacedBorder. It follows the pointer
// itself (its ":pointerover" look), without taking the hover from what lies
// inside or around it, as a hover handler would.
class RowBox : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList classes READ classes WRITE setClasses NOTIFY classesChanged)
    // the room the content asks for, inside the padding
    Q_PROPERTY(double contentImplicitHeight READ contentImplicitHeight WRITE setContentImplicitHeight NOTIFY
            contentImplicitHeightChanged)
    Q_PROPERTY(double leftPadding READ leftPadding NOTIFY lookChanged)
    Q_PROPERTY(double topPadding READ topPadding NOTIFY lookChanged)
    Q_PROPERTY(double rightPadding READ rightPadding NOTIFY lookChanged)
    Q_PROPERTY(double bottomPadding READ bottomPadding NOTIFY lookChanged)
    // the sheet's margins at the sides, which the list places the row by
    Q_PROPERTY(double leftMargin READ leftMargin NOTIFY lookChanged)
    Q_PROPERTY(double rightMargin READ rightMargin NOTIFY lookChanged)
    Q_PROPERTY(bool hovered READ hovered NOTIFY hoveredChanged)
    // the width inside the padding
    Q_PROPERTY(double availableWidth READ availableWidth NOTIFY availableWidthChanged)
public:
    explicit RowBox(QQuickItem* parent = nullptr);

    QStringList classes() const { return m_classes; }
    void setClasses(const QStringList& classes);
    double contentImplicitHeight() const { return m_contentHeight; }
    void setContentImplicitHeight(double height);
    double leftPadding() const { return Ensure(), m_look.Padding.left(); }
    double topPadding() const { return Ensure(), m_look.Padding.top(); }
    double rightPadding() const { return Ensure(), m_look.Padding.right(); }
    double bottomPadding() const { return Ensure(), m_look.Padding.bottom(); }
    double leftMargin() const { return Ensure(), m_look.Margin.left(); }
    double rightMargin() const { return Ensure(), m_look.Margin.right(); }
    bool hovered() const { return m_hovered; }
    double availableWidth() const;

signals:
    void classesChanged();
    void contentImplicitHeightChanged();
    void lookChanged();
    void availableWidthChanged();
    void hoveredChanged();

protected:
    void classBegin() override;
    void componentComplete() override;
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;

private:
    struct Look {
        QColor Fill = Qt::transparent;
        QColor Line = Qt::transparent;
        QMarginsF Sides;
        QMarginsF Padding;
        QMarginsF Margin;
        double MinHeight = 0;
        double Height = -1;  // the sheet's fixed height, if any
        bool Shown = true;
        bool operator==(const Look&) const = default;
    };
    // The look is read at the first need: the row's content is laid out
    // once, in its padding.
    void Ensure() const
    {
        if (!m_applied)
            const_cast<RowBox*>(this)->Attach();
    }
    void Attach();
    // Its type and classes in the sheet.
    void Place();
    void Apply();
    void Resize();
    void SetHovered(bool hovered);

    QStringList m_classes;
    double m_contentHeight = 0;
    Styled* m_styled = nullptr;
    bool m_applied = false;
    bool m_hovered = false;
    Look m_look;
};

} // namespace Ostrel::App::Themes
