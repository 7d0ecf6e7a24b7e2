/*
 * Builds the message of a failed FFmpeg call from its name, its number and the library's own text,
 * then hands it to the base class and keeps the number for Code().
 */
#include "media/MediaErrors.h"

extern "C" {
#include <libavutil/error.h>
}

#include <string>

namespace Ostrel::Media {

namespace {

std::string Describe(const char* call, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(call) + " a échoué (code FFmpeg " + std::to_string(code) + " : " + text + ").";
}

} // namespace

FfmpegError::FfmpegError(const char* call, int code)
    : std::runtime_error(Describe(call, code))
    , m_code(code)
{
}

} // namespace Ostrel::Media
