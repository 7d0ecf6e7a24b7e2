/*
 * Ties the named parts of the bar's markup to typed signals. Two tables pair part names with tools
 * and colours, and the same tables drive the wiring in componentComplete, the lookup in
 * OnPartClicked and the checked states in Show. The bar keeps no selection of its own: a click
 * only emits a signal, and the owner calls Show to change what is displayed.
 */
#include "AnnotationBar.h"

#include <QColor>
#include <QQmlProperty>
#include <QtQml/qqmlinfo.h>

namespace Ostrel::App::Views {

using Contracts::Screen::AnnotationColor;
using Contracts::Screen::AnnotationGeometry;
using Contracts::Screen::AnnotationTool;

namespace {

constexpr const char* UndoName = "UndoButton";
constexpr const char* ClearName = "ClearButton";
constexpr const char* StopName = "StopButton";

} // namespace

AnnotationBar::AnnotationBar(QQuickItem* parent)
    : QQuickItem(parent)
{
}

const std::array<AnnotationBar::ToolRow, 3>& AnnotationBar::Tools()
{
    static const std::array<ToolRow, 3> rows { {
        { "PenTool", AnnotationTool::Pen },
        { "ArrowTool", AnnotationTool::Arrow },
        { "RectangleTool", AnnotationTool::Rectangle },
    } };
    return rows;
}

const std::array<AnnotationBar::ColorRow, 4>& AnnotationBar::Colors()
{
    static const std::array<ColorRow, 4> rows { {
        { "RedColor", "RedSwatch", AnnotationColor::Red },
        { "YellowColor", "YellowSwatch", AnnotationColor::Yellow },
        { "GreenColor", "GreenSwatch", AnnotationColor::Green },
        { "BlueColor", "BlueSwatch", AnnotationColor::Blue },
    } };
    return rows;
}

QQuickItem* AnnotationBar::Part(const char* name) const
{
    // The search goes through all descendants, so the markup may nest a part at any depth.
    return findChild<QQuickItem*>(QString::fromLatin1(name));
}

void AnnotationBar::componentComplete()
{
    // Parts are looked up only from here on, as the markup's children do not exist in the
    // constructor.
    QQuickItem::componentComplete();
    QList<const char*> clickable { UndoName, ClearName, StopName };
    for (const ToolRow& row : Tools())
        clickable.append(row.Name);
    for (const ColorRow& row : Colors()) {
        clickable.append(row.Name);
        if (QQuickItem* swatch = Part(row.Swatch)) {
            // Red sits in the lowest byte, then green, then blue: 0x0000FF gives red 255, and
            // 0xFF0000 gives blue 255.
            const int32_t bgr = AnnotationGeometry::Rgb(row.Color);
            // Replaces the sheet's fill binding, which a theme change would bring back.
            QQmlProperty::write(swatch, QStringLiteral("color"), QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF));
        } else {
            qmlWarning(this) << "no part named " << row.Swatch;
        }
    }
    for (const char* name : clickable) {
        QQuickItem* part = Part(name);
        if (!part) {
            // A missing part costs only its own function; the others are still connected.
            qmlWarning(this) << "no part named " << name;
            continue;
        }
        // The signal is named as text because the parts are seen here only as QQuickItem, which
        // has no clicked().
        connect(part, SIGNAL(clicked()), this, SLOT(OnPartClicked()));
    }
}

void AnnotationBar::OnPartClicked()
{
    // One slot serves all the parts, so the sender's object name tells which was clicked; it must
    // match a table row exactly.
    const QString name = sender() ? sender()->objectName() : QString();
    for (const ToolRow& row : Tools())
        if (name == QLatin1String(row.Name)) {
            emit ToolChosen(row.Tool);
            return;
        }
    for (const ColorRow& row : Colors())
        if (name == QLatin1String(row.Name)) {
            emit ColorChosen(row.Color);
            return;
        }
    if (name == QLatin1String(UndoName))
        emit UndoClicked();
    else if (name == QLatin1String(ClearName))
        emit ClearClicked();
    else if (name == QLatin1String(StopName))
        emit StopClicked();
}

void AnnotationBar::Show(AnnotationTool tool, AnnotationColor color, bool hasDrawings)
{
    // Exactly the matching row is checked and the others are unchecked, whatever a click did to
    // them before.
    for (const ToolRow& row : Tools())
        if (QQuickItem* part = Part(row.Name))
            part->setProperty("checked", row.Tool == tool);
    for (const ColorRow& row : Colors())
        if (QQuickItem* part = Part(row.Name))
            part->setProperty("checked", row.Color == color);
    // Stop is left out, so annotation mode can be left with nothing drawn.
    for (const char* name : { UndoName, ClearName })
        if (QQuickItem* part = Part(name))
            part->setEnabled(hasDrawings);
}

} // namespace Ostrel::App::Views
