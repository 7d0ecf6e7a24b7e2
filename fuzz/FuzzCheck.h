/*
 * Gives fuzz targets a Qt view of their raw input and a check that aborts the process when its
 * condition is false, even in builds where NDEBUG turns assert off.
 */
#pragma once

#include <QByteArrayView>

#include <cstdint>
#include <cstdlib>

// A broken invariant of a reader's result is a finding, like a crash.
#define FUZZ_CHECK(condition)                                                                                       \
    do {                                                                                                             \
        if (!(condition))                                                                                            \
            std::abort();                                                                                            \
    } while (false)

inline QByteArrayView FuzzBytes(const uint8_t* data, size_t size)
{
    // Nothing is copied, so the view is valid only as long as the caller's buffer.
    return QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}
