#pragma once

#include <QString>

#include <stdexcept>

namespace Ostrel::Media::Audio {

// What went wrong with a sound endpoint; the texts shown are chosen by it.
enum class AudioErrorCode {
    NoDevice,
    AccessDenied,
    DeviceInUse,
    FormatNotSupported,
    // The endpoint went away: a stream ends quietly and reopens.
    DeviceLost,
    Failed,
};

class AudioError : public std::runtime_error {
public:
    AudioError(AudioErrorCode code, const QString& message)
        : std::runtime_error(message.toStdString())
        , m_code(code)
    {
    }
    AudioErrorCode Code() const noexcept { return m_code; }

private:
    AudioErrorCode m_code;
};

// Data the codec cannot read; carries the codec's own error code.
class InvalidDataError : public std::runtime_error {
public:
    InvalidDataError(const QString& message, int codecError)
        : std::runtime_error(message.toStdString())
        , m_codecError(codecError)
    {
    }
    int CodecError() const noexcept { return m_codecError; }

private:
    int m_codecError;
};

// A libopus call failed.
class OpusError : public std::runtime_error {
public:
    OpusError(const char* call, int code);
    int Code() const noexcept { return m_code; }

private:
    int m_code;
};

} // namespace Ostrel::Media::Audio
