/*
 * Runs audio devices on dedicated threads: one side turns captured sound into timestamped Opus
 * packets, the other feeds a playback buffer to an output. The thread repeats a body that opens a
 * stream and polls it until cancellation, a preference change or an error, then pauses before the
 * next round. Captured blocks pass through the frame assembler, which calls back into Stamp for a
 * full frame; playback pulls from the buffer when the device has room. The thread's closure
 * co-owns the state and core it works on, so a late thread can outlive its owner. The core must be
 * filled before StartThread, because the thread may read it at once.
 */
#include "AudioStreams.h"

#include "AudioDevices.h"
#include "AudioErrors.h"

#include "common/Errors.h"
#include "common/Trace.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <opus.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace Ostrel::Media::Audio {

namespace Detail {

// Lives as long as the thread or its owner, whichever is longer.
struct AudioThreadState {
    QString Name;
    CancellationTokenSource Stop;
    // Guards Fault and stays held while it runs, so Dispose cannot clear the callback in the
    // middle of a report.
    std::mutex FaultLock;
    std::function<void(std::exception_ptr)> Fault;
};

} // namespace Detail

namespace {

// An exception_ptr can only be inspected by rethrowing it; anything but an AudioError counts as
// not lost.
bool IsDeviceLost(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AudioError& e) {
        return e.Code() == AudioErrorCode::DeviceLost;
    } catch (...) {
        return false;
    }
}

// Starts the stream, runs the body and stops the stream however the body
// ends; a lost device ends the run quietly.
template <typename Body>
void RunStarted(IAudioStream& stream, Body&& body)
{
    bool started = false;
    try {
        // If Start throws, started is still false and Stop is skipped, as there is nothing running
        // to stop.
        stream.Start();
        started = true;
        body();
    } catch (const AudioError& e) {
        if (started)
            stream.Stop();
        if (e.Code() == AudioErrorCode::DeviceLost)
            return;
        throw;
    } catch (...) {
        if (started)
            stream.Stop();
        throw;
    }
    // Outside the try block, so an exception from this Stop cannot lead to a second Stop.
    stream.Stop();
}

} // namespace

bool WaitOnAudioThread(const CancellationToken& token, std::chrono::milliseconds delay)
{
    // Short slices keep the wait responsive to cancellation without a
    // callback from another thread into this loop.
    const auto end = std::chrono::steady_clock::now() + delay;
    // Cancellation is tested before the deadline, so a token cancelled during the last slice gives
    // false even if the full delay has passed.
    while (!token.IsCancellationRequested()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        QEventLoop loop;
        // A 500 ms wait runs as slices of at most 10 ms, which bounds how long a cancellation goes
        // unnoticed. The local loop also lets this thread's Qt events be handled between polls.
        QTimer::singleShot(std::min(left, std::chrono::milliseconds(10)), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return false;
}

AudioThreadOwner::AudioThreadOwner(QString name, QObject* parent)
    : QObject(parent)
    , m_state(std::make_shared<Detail::AudioThreadState>())
{
    qRegisterMetaType<std::exception_ptr>();
    m_state->Name = std::move(name);
    // Captures the raw owner, which is valid only because Dispose clears Fault before the owner
    // goes away.
    m_state->Fault = [this](std::exception_ptr error) { emit Faulted(this, error); };
}

AudioThreadOwner::~AudioThreadOwner()
{
    Dispose();
}

const QString& AudioThreadOwner::Name() const
{
    return m_state->Name;
}

void AudioThreadOwner::StartThread(Body body)
{
    std::shared_ptr<Detail::AudioThreadState> state = m_state;
    // The closure holds the state by shared pointer and never touches the owner, so it can go on
    // running after the owner is destroyed.
    m_thread = QThread::create([state, body = std::move(body)] {
        const CancellationToken token = state->Stop.Token();
        while (!token.IsCancellationRequested()) {
            try {
                body(token);
            } catch (...) {
                const std::exception_ptr error = std::current_exception();
                // Errors raised while stopping, or from a device that went away before or during
                // the run, are dropped; the loop still retries after the pause.
                if (!token.IsCancellationRequested() && !IsDeviceLost(error)) {
                    std::lock_guard lock(state->FaultLock);
                    if (state->Fault)
                        state->Fault(error);
                }
            }
            // Applies after a normal return too, so a body that fails at once cannot spin.
            // Cancellation cuts the pause short.
            WaitOnAudioThread(token, Reopen);
        }
    });
    m_thread->setObjectName(m_state->Name);
    m_thread->start(QThread::HighPriority);
}

void AudioThreadOwner::Dispose()
{
    // Makes repeated calls harmless: derived destructors call Dispose and the base destructor
    // calls it again.
    if (!m_thread)
        return;
    {
        std::lock_guard lock(m_state->FaultLock);
        // Cleared before cancelling and waiting. Once the lock is released, the thread can no
        // longer reach the owner through Fault.
        m_state->Fault = nullptr;
    }
    m_state->Stop.Cancel();
    QThread* thread = m_thread;
    m_thread = nullptr;
    if (thread->wait(QDeadlineTimer(StopLimit))) {
        delete thread;
        return;
    }
    Trace(m_state->Name
          + QStringLiteral(" : arrêt en retard, le fil se termine seul (jeton d'arrêt laissé au ramasse-miettes)."));
    // The thread holds its own state; the object goes once it has ended.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The thread may have ended between the timed-out wait and the connect, in which case the
    // finished signal was missed. Asking twice for a deferred delete is harmless.
    if (thread->isFinished())
        thread->deleteLater();
}

AudioCapture::AudioCapture(QString name, PacketCallback onFrame, std::unique_ptr<OpusAudioEncoder> encoder,
                           OpenFunction open, const TimeSource* time, QObject* parent)
    : AudioThreadOwner(std::move(name), parent)
    , m_core(std::make_shared<Core>())
{
    // The checks come before StartThread, so a rejected argument leaves no thread to stop.
    if (!onFrame)
        throw ArgumentError(QStringLiteral("onFrame"));
    if (!encoder)
        throw ArgumentError(QStringLiteral("encoder"));
    if (!open)
        throw ArgumentError(QStringLiteral("open"));
    m_core->OnFrame = std::move(onFrame);
    m_core->Encoder = std::move(encoder);
    m_core->Open = std::move(open);
    m_core->Time = time ? time : &TimeSource::System();
    m_core->Started = m_core->Time->Now();
    // The assembler's callback takes a raw pointer because the core owns the assembler; a shared
    // pointer here would form a cycle and the core would never be freed.
    Core* core = m_core.get();
    m_core->Assembler = std::make_unique<AudioFrameAssembler>([core](QList<float> frame) { core->Stamp(frame); });
    StartThread([core = m_core](const CancellationToken& token) { core->Capture(token); });
}

AudioCapture::~AudioCapture()
{
    Dispose();
}

void AudioCapture::OnFrame(const QList<float>& frame)
{
    // Goes straight to the encoder, which serves one thread at a time, so calls must not overlap
    // those from the capture thread.
    m_core->Stamp(frame);
}

void AudioCapture::Core::Stamp(const QList<float>& frame)
{
    const std::chrono::duration<double> elapsed = Time->Now() - Started;
    // Elapsed time in 48 kHz samples, less 4,800 (100 ms). At 1 s the candidate is 48,000 - 4,800
    // = 43,200.
    const auto candidate = static_cast<qint64>(std::floor(elapsed.count() * 48000.0)) - 4800;
    // Timestamps grow by at least one frame of 960, even when frames arrive in a burst, and jump
    // ahead after a gap. With 9,600 as the last value and 0.5 s elapsed, the candidate 19,200
    // beats 10,560. The first frame gets at least 0, since the counter starts at -960.
    const qint64 timestamp = std::max(LastTimestamp.load() + 960, candidate);
    LastTimestamp.store(timestamp);
    // A frame of pure zeros is not sent, but its timestamp is already stored, so the next packet
    // shows the gap.
    if (std::all_of(frame.begin(), frame.end(), [](float s) { return s == 0.0f; }))
        return;
    const QByteArray packet = Encoder->Encode(std::span<const float>(frame.constData(), frame.size()));
    OnFrame(packet, timestamp);
}

void AudioCapture::Core::Capture(const CancellationToken& token)
{
    // Read before opening, so a preference change made while the stream opens still ends the loop
    // below.
    const int version = AudioDevices::PreferenceVersion();
    std::unique_ptr<IAudioStream> stream = Open();
    if (!stream)
        throw AudioError(AudioErrorCode::NoDevice, QStringLiteral("Aucun micro trouvé."));
    const StreamFormat format = stream->Format();
    const AudioFormat blockFormat { format.Channels, static_cast<int>(format.SampleRate) };
    // Scratch space for one second of sound, 96,000 floats at 48 kHz stereo. Frames beyond that in
    // a single packet are cut off.
    const int capacityFrames = static_cast<int>(format.SampleRate);
    std::vector<float> scratch(static_cast<size_t>(capacityFrames) * std::max<int>(format.Channels, 1));
    auto lastData = Time->Now();
    RunStarted(*stream, [&] {
        while (!token.IsCancellationRequested() && version == AudioDevices::PreferenceVersion()) {
            if (!WaitOnAudioThread(token, Poll))
                break;
            // Drains what has piled up since the last poll, not just one packet.
            while (std::optional<CapturedPacket> packet = stream->NextPacket()) {
                const int n = std::min(packet->Frames, capacityFrames);
                const size_t count = static_cast<size_t>(n) * format.Channels;
                if (packet->Silent)
                    std::fill_n(scratch.begin(), count, 0.0f);
                else
                    format.ToFloat(packet->Data, n, scratch);
                Assembler->Add(std::span<const float>(scratch.data(), count), blockFormat);
                lastData = Time->Now();
            }
            // After more than 100 ms without data, the partial frame is dropped so that old
            // samples are not joined to new ones. This repeats at each poll until data returns.
            if (Time->Now() - lastData > std::chrono::milliseconds(100))
                Assembler->Reset();
        }
    });
}

MicrophoneCapture::MicrophoneCapture(PacketCallback onFrame, std::shared_ptr<IAudioEndpoints> endpoints,
                                     const TimeSource* time, QObject* parent)
    : AudioCapture(QStringLiteral("Capture du micro"), std::move(onFrame),
                   std::make_unique<OpusAudioEncoder>(32000, OPUS_APPLICATION_VOIP),
                   [endpoints = endpoints ? endpoints : IAudioEndpoints::System()] { return Open(*endpoints); }, time,
                   parent)
{
}

std::unique_ptr<IAudioStream> MicrophoneCapture::Open(IAudioEndpoints& endpoints)
{
    return endpoints.OpenCapture(AudioDevices::PreferredInputId());
}

AudioPlayer::AudioPlayer(std::shared_ptr<PlaybackBuffer> buffer, std::shared_ptr<IAudioEndpoints> endpoints,
                         QObject* parent)
    : AudioThreadOwner(QStringLiteral("Lecture du son"), parent)
    , m_core(std::make_shared<Core>())
{
    if (!buffer)
        throw ArgumentError(QStringLiteral("buffer"));
    m_core->Buffer = std::move(buffer);
    m_core->Endpoints = endpoints ? std::move(endpoints) : IAudioEndpoints::System();
    StartThread([core = m_core](const CancellationToken& token) { core->Play(token); });
}

AudioPlayer::~AudioPlayer()
{
    Dispose();
}

void AudioPlayer::Core::Play(const CancellationToken& token)
{
    const int version = AudioDevices::PreferenceVersion();
    std::unique_ptr<IAudioStream> stream = Endpoints->OpenRender(AudioDevices::PreferredOutputId(), 48000, 2);
    if (!stream)
        throw AudioError(AudioErrorCode::NoDevice, QStringLiteral("Aucune sortie son trouvée."));
    RunStarted(*stream, [&] {
        // Read once the stream has started, when the device's actual buffer size is settled.
        const int bufferFrames = std::max(stream->BufferFrames(), 0);
        const int queueLimit = stream->QueueLimitFrames();
        std::vector<float> scratch(static_cast<size_t>(bufferFrames) * 2);
        while (!token.IsCancellationRequested() && version == AudioDevices::PreferenceVersion()) {
            if (!WaitOnAudioThread(token, Poll))
                break;
            const int queued = stream->Padding();
            // Frames that fit both the free space and the queue limit. With a buffer of 4,800, a
            // limit of 1,920 and 960 queued, it is min(3,840, 960) = 960.
            const int want = std::min(bufferFrames - queued, queueLimit - queued);
            if (want < 1)
                continue;
            const int got = Buffer->Read(std::span<float>(scratch.data(), static_cast<size_t>(want) * 2)) / 2;
            // Read returns floats, so half of that is frames. With nothing to play, 480 frames (10
            // ms) of silence are added only when fewer than 480 are queued; otherwise the queue is
            // left to drain.
            const int n = got >= 1 ? got : (queued < 480 ? 480 : 0);
            if (n == 0)
                continue;
            if (got >= 1) {
                // Loaded once so that the whole block gets the same gain; at full volume the
                // samples pass unchanged.
                const float volume = Volume.load();
                if (volume < 1.0f) {
                    for (int i = 0; i < n * 2; ++i)
                        scratch[i] *= volume;
                }
                stream->Write(std::span<const float>(scratch.data(), static_cast<size_t>(n) * 2), n, false);
            } else {
                stream->Write({}, n, true);
            }
        }
    });
}

std::unique_ptr<AudioPlayer> AudioPlayers::Create(std::shared_ptr<PlaybackBuffer> buffer,
                                                  std::shared_ptr<IAudioEndpoints> endpoints)
{
    return std::make_unique<AudioPlayer>(std::move(buffer), std::move(endpoints));
}

std::unique_ptr<MicrophoneCapture> AudioPlayers::CreateMicrophone(AudioCapture::PacketCallback onFrame,
                                                                  std::shared_ptr<IAudioEndpoints> endpoints,
                                                                  const TimeSource* time)
{
    // Checked here as well, so a missing callback is reported before an encoder is created for the
    // capture.
    if (!onFrame)
        throw ArgumentError(QStringLiteral("onFrame"));
    return std::make_unique<MicrophoneCapture>(std::move(onFrame), std::move(endpoints), time);
}

} // namespace Ostrel::Media::Audio
