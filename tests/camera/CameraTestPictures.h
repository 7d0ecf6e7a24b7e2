#pragma once

#include "media/Camera/CameraFrame.h"

#include <QByteArray>

namespace OstrelTest::Camera {

// A deterministic NV12 picture that moves with index: a gradient with a
// bright square sliding across it, and chroma that changes across the picture.
QByteArray MakeNv12(int width, int height, int index);

// The same picture as I420.
QByteArray Nv12ToI420(const QByteArray& nv12, int width, int height);

// Mean absolute difference of two BGRA pictures' colour bytes.
double MeanDifference(const QByteArray& a, const QByteArray& b, int width, int height);

} // namespace OstrelTest::Camera
