#pragma once

#include "App/Ostrel.App.Core/Viewer/AnnotationStroke.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace Ostrel::App::Core::Realtime {

// The technician's drawings on one session's screens, and the annotation
// messages that mirror them on the customer's side. Points are fractions of
// the remote screen. UI thread only.
class AnnotationBoard : public QObject {
    Q_OBJECT

public:
    using SendFunction = std::function<void(const QString& message)>;

    static constexpr int MaxStrokes = 100;
    static constexpr int MaxPenPoints = 2000;
    // A pen point closer than this to the previous one adds nothing.
    static constexpr double PenStepPixels = 2.0;
    // An arrow or rectangle end moved less than this stays.
    static constexpr double ShapeStepPixels = 0.5;

    // Send puts a message on the session's reliable input channel.
    explicit AnnotationBoard(SendFunction send, QObject* parent = nullptr);

    const QList<AnnotationStroke>& Strokes() const { return m_strokes; }
    // The stroke being drawn, or null.
    const AnnotationStroke* Current() const;

    // Tool and colour of the next stroke.
    Contracts::Screen::AnnotationTool Tool() const { return m_tool; }
    void SetTool(Contracts::Screen::AnnotationTool tool) { m_tool = tool; }
    Contracts::Screen::AnnotationColor Color() const { return m_color; }
    void SetColor(Contracts::Screen::AnnotationColor color) { m_color = color; }

    // Starts a stroke at (x, y) on a picture of that size in pixels; false
    // when the board already holds its 100 strokes.
    bool Begin(int screen, int pictureWidth, int pictureHeight, double x, double y);
    // Adds a pen point, or moves the end of an arrow or rectangle.
    void Extend(double x, double y);
    // Sends the points not sent yet.
    void Flush();
    // Finishes the current stroke; an arrow or rectangle without a drag is dropped.
    void End();
    // Removes the last stroke; false when there is none.
    bool Undo();
    // Removes every stroke here and on the customer's side.
    void Clear();
    // Removes every stroke here only: the customer's side has already lost them.
    void Reset();

signals:
    void Changed();

private:
    void StartStroke(int screen, Contracts::Screen::AnnotationTool tool, Contracts::Screen::AnnotationColor color,
        Contracts::Screen::AnnotationPoint point);
    void ForgetCurrent();

    SendFunction m_send;
    QList<AnnotationStroke> m_strokes;
    // The current stroke, when there is one, is always the last in m_strokes.
    bool m_drawing = false;
    QList<Contracts::Screen::AnnotationPoint> m_pending;
    int32_t m_nextId = 1;
    Contracts::Screen::AnnotationTool m_tool = Contracts::Screen::AnnotationTool::Pen;
    Contracts::Screen::AnnotationColor m_color = Contracts::Screen::AnnotationColor::Red;
    int m_pictureWidth = 0;
    int m_pictureHeight = 0;
};

} // namespace Ostrel::App::Core::Realtime
