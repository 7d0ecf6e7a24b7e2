#pragma once

#include "contracts/Screen/AnnotationProtocol.h"

#include <QList>

#include <cstdint>

namespace Ostrel::App::Core::Realtime {

// One drawing of the technician on a remote screen.
struct AnnotationStroke {
    // Unique in its board, from 1.
    int32_t Id = 0;
    int32_t Screen = 0;
    Contracts::Screen::AnnotationTool Tool = Contracts::Screen::AnnotationTool::Pen;
    Contracts::Screen::AnnotationColor Color = Contracts::Screen::AnnotationColor::Red;
    // A pen stroke: every point; an arrow or a rectangle: start and end.
    QList<Contracts::Screen::AnnotationPoint> Points;
    // Grows with every added or moved point, so that a drawer can keep what it drew.
    int32_t Version = 0;

    bool operator==(const AnnotationStroke&) const = default;
};

} // namespace Ostrel::App::Core::Realtime
