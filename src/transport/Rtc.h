#pragma once

#include "RtcInit.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <rtc/rtc.h>

#include <cstdint>
#include <stdexcept>

namespace Ostrel::Transport {

// The library file or one of its entry points is missing.
class RtcLibraryNotFound : public std::runtime_error {
public:
    explicit RtcLibraryNotFound(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// The console's binding to libdatachannel's C interface. The library is
// opened by absolute path from the program folder (never through the loader's
// search path) at the first call that needs it; each entry point is resolved
// at its own first call. A missing file or entry point fails that call with
// RtcLibraryNotFound and is tried again on the next one.
//
// "Checked" calls throw InvalidOperation for a negative result; sends and
// state queries never throw on a library result.
class Rtc {
public:
    // The library file; by default libdatachannel.so beside the program.
    static QString LibraryPath();
    // Another absolute file, before the first call (tests).
    static void SetLibraryPath(const QString& path);

    // A negative result throws "<entryPoint> a échoué (code libdatachannel <code>)."
    static int Check(int result, const char* entryPoint);

    static int CreatePeerConnection(const QStringList& iceServers, bool disableAutoNegotiation); // checked
    static void ClosePeerConnection(int pc);                                                    // ignored
    static void DeletePeerConnection(int pc);                                                   // ignored
    static void SetUserPointer(int id, void* pointer);
    static void SetStateChangeCallback(int pc, rtcStateChangeCallbackFunc callback);           // checked
    static void SetGatheringStateChangeCallback(int pc, rtcGatheringStateCallbackFunc callback); // checked
    static void SetDataChannelCallback(int pc, rtcDataChannelCallbackFunc callback);           // checked

    static void SetLocalDescription(int pc, const char* type);         // checked
    static QString GetLocalDescription(int pc);                        // checked, 65,536-byte buffer
    static void SetRemoteDescription(int pc, const QString& sdp, const char* type); // checked
    // False (both empty) when the library has no pair.
    static bool GetSelectedCandidatePair(int pc, QString& local, QString& remote);

    static int CreateDataChannelEx(int pc, const QString& label, const DataChannelInit& init); // checked
    static QString GetDataChannelLabel(int dc);                        // "" when none
    static void SetMessageCallback(int id, rtcMessageCallbackFunc callback); // checked
    static bool IsOpen(int id);
    // A binary message of the bytes (empty: no data, size 0); true when accepted.
    static bool SendMessage(int id, QByteArrayView bytes);
    static int GetBufferedAmount(int id);

    static int AddTrackEx(int pc, const TrackInit& init);              // checked
    static void SetH264Packetizer(int tr, const PacketizerInit& init); // checked
    static void SetOpusPacketizer(int tr, const PacketizerInit& init); // checked
    static void ChainRtcpSrReporter(int tr);                           // checked
    static void ChainRtcpNackResponder(int tr, unsigned int maxStoredPackets = 512); // checked
    static void ChainPliHandler(int tr, rtcPliHandlerCallbackFunc callback); // checked
    static void ChainPacingHandler(int tr, double bitsPerSecond = 2000000.0, int sendIntervalMs = 5); // ignored
    static void SetTrackRtpTimestamp(int tr, std::uint32_t timestamp); // ignored
    static void SetH264Depacketizer(int tr, NalSeparator separator = NalSeparator::LongStartSequence); // checked
    static void SetOpusDepacketizer(int tr);                           // checked
    static void ChainRtcpReceivingSession(int tr);                     // checked
    static void SetFrameCallback(int tr, rtcFrameCallbackFunc callback); // checked
    static void RequestKeyframe(int tr);                               // ignored

    // What the message and frame callbacks receive, copied before they return.
    static QByteArray MessageBytes(const char* message, int size);
    static QByteArray FrameBytes(const char* data, int size);
    static std::uint32_t FrameTimestamp(const rtcFrameInfo* info);
};

} // namespace Ostrel::Transport
