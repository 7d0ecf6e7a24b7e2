#pragma once

#include "contracts/Screen/AnnotationProtocol.h"

#include <QList>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <array>

namespace Ostrel::App::Views {

// The floating bar of annotation mode: tools, colours, undo, clear and stop.
// It only reports what the technician picks and shows what it is told.
// The markup (AnnotationBar.qml) holds the named parts.
class AnnotationBar : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(AnnotationBarBase)
public:
    struct ToolRow {
        const char* Name;
        Contracts::Screen::AnnotationTool Tool;
    };
    struct ColorRow {
        const char* Name;
        const char* Swatch;
        Contracts::Screen::AnnotationColor Color;
    };

    explicit AnnotationBar(QQuickItem* parent = nullptr);

    static const std::array<ToolRow, 3>& Tools();
    static const std::array<ColorRow, 4>& Colors();

    void Show(Contracts::Screen::AnnotationTool tool, Contracts::Screen::AnnotationColor color, bool hasDrawings);

    // A part of the markup by name, or null.
    QQuickItem* Part(const char* name) const;

signals:
    void ToolChosen(Ostrel::Contracts::Screen::AnnotationTool tool);
    void ColorChosen(Ostrel::Contracts::Screen::AnnotationColor color);
    void UndoClicked();
    void ClearClicked();
    void StopClicked();

protected:
    void componentComplete() override;

private slots:
    void OnPartClicked();
};

} // namespace Ostrel::App::Views
