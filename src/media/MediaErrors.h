#pragma once

#include <QString>

#include <stdexcept>

namespace Ostrel::Media {

// The platform lacks a codec or a format the operation needs.
class NotSupportedError : public std::runtime_error {
public:
    explicit NotSupportedError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// A libavcodec or libavutil call failed; carries its AVERROR code.
class FfmpegError : public std::runtime_error {
public:
    FfmpegError(const char* call, int code);
    int Code() const noexcept { return m_code; }

private:
    int m_code;
};

} // namespace Ostrel::Media
