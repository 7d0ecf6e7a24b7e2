/*
 * Loads libdatachannel on demand and wraps its C functions in Qt types. Wrappers reach the library
 * through RTC_ENTRY, which caches the function's address, and RTC_CHECKED adds Check, which turns
 * a negative result into an exception. Text is converted into local UTF-8 arrays that outlive the
 * library call borrowing them. The library handle and its path are shared by all threads under one
 * mutex, and a different path has to be set before the first load.
 */
#include "Rtc.h"

#include "common/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace Ostrel::Transport {

namespace {

constexpr int DescriptionBufferSize = 65536;
constexpr int CandidateBufferSize = 512;
constexpr int LabelBufferSize = 64;

std::mutex g_libraryMutex;
QString g_libraryPath;
// Stays open once loaded: the addresses cached in the RTC_ENTRY slots point into it.
void* g_library = nullptr;

QString ProgramFolder()
{
    // The kernel's own record of the executable: no argv[0] guessing.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

// Loading and lookup share one lock, so threads racing on their first calls load the library once.
// A failed dlopen leaves g_library null, which makes the next call try again.
void* Symbol(const char* name)
{
    std::lock_guard lock(g_libraryMutex);
    if (!g_library) {
        const QString path = g_libraryPath.isEmpty()
            ? ProgramFolder() + QStringLiteral("/libdatachannel.so")
            : g_libraryPath;
        // An absolute path: dlopen then neither searches LD_LIBRARY_PATH nor the run path.
        g_library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!g_library) {
            const char* why = dlerror();
            throw RtcLibraryNotFound(QStringLiteral("Bibliothèque libdatachannel introuvable : ") + path
                + (why ? QStringLiteral(" (") + QString::fromLocal8Bit(why) + QStringLiteral(")") : QString()));
        }
        // Records the path really loaded, the default one included, for SetLibraryPath to compare
        // with and for error messages to name.
        g_libraryPath = path;
    }
    dlerror();
    void* symbol = dlsym(g_library, name);
    if (!symbol)
        throw RtcLibraryNotFound(QStringLiteral("Point d'entrée ") + QString::fromLatin1(name)
            + QStringLiteral(" introuvable dans ") + g_libraryPath);
    return symbol;
}

// Two threads may both find the slot empty; both then look up the same address, so it does not
// matter whose store comes last. When Symbol throws, the slot stays null and the next call looks
// the name up again. Each use of RTC_ENTRY has its own slot.
template <typename F>
F Resolve(std::atomic<void*>& slot, const char* name)
{
    void* entry = slot.load(std::memory_order_acquire);
    if (!entry) {
        entry = Symbol(name);
        slot.store(entry, std::memory_order_release);
    }
    return reinterpret_cast<F>(entry);
}

// The entry point's function, resolved once; its type comes from the header.
#define RTC_ENTRY(name) \
    ([]() { \
        static std::atomic<void*> slot { nullptr }; \
        return Resolve<decltype(&::name)>(slot, #name); \
    }())

// The name is passed on as text for the message: -1 from rtcSetMessageCallback reads
// "rtcSetMessageCallback a échoué (code libdatachannel -1)."
#define RTC_CHECKED(name, ...) Rtc::Check(RTC_ENTRY(name)(__VA_ARGS__), #name)

// Absent text goes to the library as null.
const char* OrNull(const QByteArray& bytes, const QString& text)
{
    // The QString decides, because the converted bytes of a null text still have a non-null
    // pointer. Empty but non-null text goes out as "". The pointer belongs to bytes, which must
    // outlive its use.
    return text.isNull() ? nullptr : bytes.constData();
}

QString FromBuffer(const std::vector<char>& buffer)
{
    const auto* data = buffer.data();
    // strnlen stops at the end of the buffer, so a buffer filled without a terminator is not read
    // past.
    return QString::fromUtf8(data, static_cast<qsizetype>(strnlen(data, buffer.size())));
}

// The result borrows cname's bytes, so the caller keeps that array alive until the library call
// has returned.
rtcPacketizerInit NativePacketizer(const PacketizerInit& init, const QByteArray& cname)
{
    rtcPacketizerInit native {};
    native.ssrc = init.Ssrc;
    native.cname = OrNull(cname, init.Cname);
    native.payloadType = init.PayloadType;
    native.clockRate = init.ClockRate;
    native.sequenceNumber = init.SequenceNumber;
    native.timestamp = init.Timestamp;
    native.maxFragmentSize = init.MaxFragmentSize;
    // A plain cast: the values of NalSeparator must stay equal to the library's.
    native.nalSeparator = static_cast<rtcNalUnitSeparator>(init.Separator);
    return native;
}

} // namespace

// Before the load this is the path a load would use; afterwards it is the path that was loaded.
QString Rtc::LibraryPath()
{
    std::lock_guard lock(g_libraryMutex);
    return g_libraryPath.isEmpty() ? ProgramFolder() + QStringLiteral("/libdatachannel.so") : g_libraryPath;
}

void Rtc::SetLibraryPath(const QString& path)
{
    if (!QDir::isAbsolutePath(path))
        throw ArgumentError(QStringLiteral("path"), QStringLiteral("The library path must be absolute."));
    std::lock_guard lock(g_libraryMutex);
    // After the load only the same path is accepted, since the cached addresses already belong to
    // that file.
    if (g_library && path != g_libraryPath)
        throw InvalidOperation(QStringLiteral("La bibliothèque libdatachannel est déjà chargée."));
    g_libraryPath = path;
}

// Zero and positive results pass through, so creating calls can return the new id: 3 gives 3, -1
// throws.
int Rtc::Check(int result, const char* entryPoint)
{
    if (result >= 0)
        return result;
    throw InvalidOperation(QString::fromLatin1(entryPoint) + QStringLiteral(" a échoué (code libdatachannel ")
        + QString::number(result) + QStringLiteral(")."));
}

int Rtc::CreatePeerConnection(const QStringList& iceServers, bool disableAutoNegotiation)
{
    // The URLs carry TURN credentials: they live only for this call and are never put in a message.
    std::vector<QByteArray> urls;
    std::vector<const char*> pointers;
    urls.reserve(iceServers.size());
    for (const auto& url : iceServers) {
        urls.push_back(url.toUtf8());
        // Borrowed from the arrays in urls, which must stay unchanged until the library call has
        // returned.
        pointers.push_back(urls.back().constData());
    }
    rtcConfiguration config {};
    config.iceServers = pointers.empty() ? nullptr : pointers.data();
    config.iceServersCount = static_cast<int>(pointers.size());
    config.iceTransportPolicy = RTC_TRANSPORT_POLICY_ALL;
    config.disableAutoNegotiation = disableAutoNegotiation;
    const int result = RTC_ENTRY(rtcCreatePeerConnection)(&config);
    // Overwrites the UTF-8 copies before Check, so a negative result throws only after they are
    // wiped. The caller's own list is untouched.
    for (auto& url : urls)
        url.fill('\0');
    return Check(result, "rtcCreatePeerConnection");
}

// The library's result is dropped, but a missing library or entry point still throws; cleanup code
// has to catch that.
void Rtc::ClosePeerConnection(int pc)
{
    RTC_ENTRY(rtcClosePeerConnection)(pc);
}

void Rtc::DeletePeerConnection(int pc)
{
    RTC_ENTRY(rtcDeletePeerConnection)(pc);
}

// The library hands this pointer back as the last argument of the id's callbacks, so set it before
// installing them.
void Rtc::SetUserPointer(int id, void* pointer)
{
    RTC_ENTRY(rtcSetUserPointer)(id, pointer);
}

void Rtc::SetStateChangeCallback(int pc, rtcStateChangeCallbackFunc callback)
{
    RTC_CHECKED(rtcSetStateChangeCallback, pc, callback);
}

void Rtc::SetGatheringStateChangeCallback(int pc, rtcGatheringStateCallbackFunc callback)
{
    RTC_CHECKED(rtcSetGatheringStateChangeCallback, pc, callback);
}

void Rtc::SetDataChannelCallback(int pc, rtcDataChannelCallbackFunc callback)
{
    RTC_CHECKED(rtcSetDataChannelCallback, pc, callback);
}

void Rtc::SetLocalDescription(int pc, const char* type)
{
    RTC_CHECKED(rtcSetLocalDescription, pc, type);
}

QString Rtc::GetLocalDescription(int pc)
{
    std::vector<char> buffer(DescriptionBufferSize, '\0');
    // A library error throws here instead of passing for an empty description.
    RTC_CHECKED(rtcGetLocalDescription, pc, buffer.data(), DescriptionBufferSize);
    return FromBuffer(buffer);
}

void Rtc::SetRemoteDescription(int pc, const QString& sdp, const char* type)
{
    const QByteArray text = sdp.toUtf8();
    RTC_CHECKED(rtcSetRemoteDescription, pc, text.constData(), type);
}

bool Rtc::GetSelectedCandidatePair(int pc, QString& local, QString& remote)
{
    std::vector<char> localBuffer(CandidateBufferSize, '\0');
    std::vector<char> remoteBuffer(CandidateBufferSize, '\0');
    const int result = RTC_ENTRY(rtcGetSelectedCandidatePair)(pc, localBuffer.data(), CandidateBufferSize,
        remoteBuffer.data(), CandidateBufferSize);
    // Clearing both outputs keeps a caller from reading a pair left over from an earlier call.
    if (result < 0) {
        local.clear();
        remote.clear();
        return false;
    }
    local = FromBuffer(localBuffer);
    remote = FromBuffer(remoteBuffer);
    return true;
}

int Rtc::CreateDataChannelEx(int pc, const QString& label, const DataChannelInit& init)
{
    const QByteArray text = label.toUtf8();
    // Zero-initialised, so the fields not set below stay off or null. The new channel's id comes
    // back through Check.
    rtcDataChannelInit native {};
    native.reliability.unordered = init.Unordered;
    native.reliability.unreliable = init.Unreliable;
    native.reliability.maxPacketLifeTime = init.MaxPacketLifeTime;
    native.reliability.maxRetransmits = init.MaxRetransmits;
    return RTC_CHECKED(rtcCreateDataChannelEx, pc, text.constData(), &native);
}

QString Rtc::GetDataChannelLabel(int dc)
{
    std::vector<char> buffer(LabelBufferSize, '\0');
    // The result is not checked: the buffer starts zeroed, so a call that writes nothing gives "".
    RTC_ENTRY(rtcGetDataChannelLabel)(dc, buffer.data(), LabelBufferSize);
    // Guarantees a terminator, which leaves room for at most 63 bytes of label.
    buffer.back() = '\0';
    return FromBuffer(buffer);
}

void Rtc::SetMessageCallback(int id, rtcMessageCallbackFunc callback)
{
    RTC_CHECKED(rtcSetMessageCallback, id, callback);
}

bool Rtc::IsOpen(int id)
{
    return RTC_ENTRY(rtcIsOpen)(id);
}

bool Rtc::SendMessage(int id, QByteArrayView bytes)
{
    const char* data = bytes.isEmpty() ? nullptr : bytes.data();
    // A size of zero or more tells the library the message is binary; a negative one would mean
    // null-terminated text.
    return RTC_ENTRY(rtcSendMessage)(id, data, static_cast<int>(bytes.size())) >= 0;
}

// Error codes come back as they are, so a caller must expect negative values;
// RtcPeer::BufferedAmount turns them into 0.
int Rtc::GetBufferedAmount(int id)
{
    return RTC_ENTRY(rtcGetBufferedAmount)(id);
}

// The five UTF-8 arrays are named locals because native only borrows their pointers until the call
// returns. Direction and codec are plain casts, so both enums must keep the library's values, such
// as 128 for Opus.
int Rtc::AddTrackEx(int pc, const TrackInit& init)
{
    const QByteArray mid = init.Mid.toUtf8();
    const QByteArray name = init.Name.toUtf8();
    const QByteArray msid = init.Msid.toUtf8();
    const QByteArray trackId = init.TrackId.toUtf8();
    const QByteArray profile = init.Profile.toUtf8();
    rtcTrackInit native {};
    native.direction = static_cast<rtcDirection>(init.Direction);
    native.codec = static_cast<rtcCodec>(init.Codec);
    native.payloadType = init.PayloadType;
    native.ssrc = init.Ssrc;
    native.mid = OrNull(mid, init.Mid);
    native.name = OrNull(name, init.Name);
    native.msid = OrNull(msid, init.Msid);
    native.trackId = OrNull(trackId, init.TrackId);
    native.profile = OrNull(profile, init.Profile);
    return RTC_CHECKED(rtcAddTrackEx, pc, &native);
}

void Rtc::SetH264Packetizer(int tr, const PacketizerInit& init)
{
    // Kept in a local of its own: native points into it during the call below.
    const QByteArray cname = init.Cname.toUtf8();
    const rtcPacketizerInit native = NativePacketizer(init, cname);
    RTC_CHECKED(rtcSetH264Packetizer, tr, &native);
}

void Rtc::SetOpusPacketizer(int tr, const PacketizerInit& init)
{
    const QByteArray cname = init.Cname.toUtf8();
    const rtcPacketizerInit native = NativePacketizer(init, cname);
    RTC_CHECKED(rtcSetOpusPacketizer, tr, &native);
}

void Rtc::ChainRtcpSrReporter(int tr)
{
    RTC_CHECKED(rtcChainRtcpSrReporter, tr);
}

// The responder keeps up to maxStoredPackets sent packets to resend when the receiver reports a
// loss.
void Rtc::ChainRtcpNackResponder(int tr, unsigned int maxStoredPackets)
{
    RTC_CHECKED(rtcChainRtcpNackResponder, tr, maxStoredPackets);
}

void Rtc::ChainPliHandler(int tr, rtcPliHandlerCallbackFunc callback)
{
    RTC_CHECKED(rtcChainPliHandler, tr, callback);
}

void Rtc::ChainPacingHandler(int tr, double bitsPerSecond, int sendIntervalMs)
{
    RTC_ENTRY(rtcChainPacingHandler)(tr, bitsPerSecond, sendIntervalMs);
}

void Rtc::SetTrackRtpTimestamp(int tr, std::uint32_t timestamp)
{
    RTC_ENTRY(rtcSetTrackRtpTimestamp)(tr, timestamp);
}

void Rtc::SetH264Depacketizer(int tr, NalSeparator separator)
{
    RTC_CHECKED(rtcSetH264Depacketizer, tr, static_cast<rtcNalUnitSeparator>(separator));
}

void Rtc::SetOpusDepacketizer(int tr)
{
    RTC_CHECKED(rtcSetOpusDepacketizer, tr);
}

void Rtc::ChainRtcpReceivingSession(int tr)
{
    RTC_CHECKED(rtcChainRtcpReceivingSession, tr);
}

void Rtc::SetFrameCallback(int tr, rtcFrameCallbackFunc callback)
{
    RTC_CHECKED(rtcSetFrameCallback, tr, callback);
}

void Rtc::RequestKeyframe(int tr)
{
    RTC_ENTRY(rtcRequestKeyframe)(tr);
}

// A negative size marks null-terminated text, so the length comes from the terminator: "hello"
// with size -6 gives 5 bytes. Otherwise size counts the bytes and zeros inside them are kept.
// Missing data gives an empty array, not a null one.
QByteArray Rtc::MessageBytes(const char* message, int size)
{
    if (size < 0)
        return message ? QByteArray(message) : QByteArray("");
    if (size == 0 || !message)
        return QByteArray("", 0);
    return QByteArray(message, size);
}

QByteArray Rtc::FrameBytes(const char* data, int size)
{
    // Frames have no text form, so unlike in MessageBytes a negative size means empty.
    if (size <= 0 || !data)
        return QByteArray("", 0);
    return QByteArray(data, size);
}

// Missing info reads as 0, which a caller cannot tell from a real timestamp of 0.
std::uint32_t Rtc::FrameTimestamp(const rtcFrameInfo* info)
{
    return info ? info->timestamp : 0;
}

} // namespace Ostrel::Transport
