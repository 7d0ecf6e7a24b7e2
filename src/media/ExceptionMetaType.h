#pragma once

#include <QMetaType>

#include <exception>

// The Faulted signals of the audio and camera threads carry the error itself;
// declared once for every header that needs it.
Q_DECLARE_METATYPE(std::exception_ptr)
