#pragma once

#include "FileSide.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <rtc/rtc.h>

#include <array>
#include <optional>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Ostrel::TestAgent {

// What the "layout" announces besides the screens.
struct Capabilities {
    bool Guide = true;
    bool ClipboardFiles = true;
    bool ClipboardImages = true;
    bool PlainBackground = true;
    bool Resolution = true;
    int Annotations = 1; // 0, 1 or 2
};

struct SessionOptions {
    QString Folder;          // what the "files" channel serves
    int Screens = 1;         // 1 to 4, side by side
    int Width = 1280;
    int Height = 720;
    int Fps = 15;
    bool RelayOnly = false;
    std::string BindAddress; // empty: every local address
    Capabilities Announced;
};

// One answered peer connection of the agent: a screen session (four screen
// tracks, sound, the session's channels) or a file link ("files", and voice
// and camera when offered). Built on the rtc C API; media run on a thread of
// their own, channel messages are answered on the library's threads.
class PeerSession {
public:
    PeerSession(QString kind, SessionOptions options, const std::vector<std::string>& iceServers);
    ~PeerSession();

    PeerSession(const PeerSession&) = delete;
    PeerSession& operator=(const PeerSession&) = delete;

    // Answers the offer once candidate gathering is complete (5 s at most);
    // empty when the offer cannot be answered.
    std::string Answer(const std::string& offer);

    const QString& Kind() const { return m_kind; }
    bool Connected() const { return m_connected; }
    // Text messages that the console sent, as (channel label, text).
    QList<QPair<QString, QByteArray>> Received() const;
    // Called for each such message as it is read, on the library's thread,
    // before the message is acted on; it must return quickly.
    using ReceivedHook = std::function<void(const QString& label, const QByteArray& text)>;
    void SetReceivedHook(ReceivedHook hook);
    FileSide& Files() { return *m_files; }
    int VoiceFramesReceived() const { return m_voiceFrames; }
    int CameraFramesReceived() const { return m_cameraFrames; }
    int CameraFramesDecoded() const { return m_cameraDecoded; }
    int KeyFramesRequested() const { return m_pliCount; }

    // Commands of a manual run or a test.
    bool SendText(const QString& label, const QByteArray& text);
    void SetScreenCount(int screens); // a new "layout" follows
    void SetCapabilities(const Capabilities& capabilities); // likewise
    // A still picture: frames keep coming, one a second.
    void SetStill(bool still) { m_still = still; }
    void StopFrames(bool stop) { m_framesStopped = stop; }
    bool SendUnavailable(const QString& code, const QString& reason);
    bool SendClipboard(const QString& text);
    // A PNG in "clipboard-image" chunks of 98,304 bytes.
    bool SendClipboardImage(const QByteArray& png);
    // Announces files of the folder with "clipboard-files", then offers each on
    // "files" with the destination "clipboard".
    bool SendClipboardFiles(const QStringList& paths);
    // The customer's clipboard as the console's messages leave it: every text
    // in order (the last 100), the last whole picture (its size and SHA-256
    // checked against its chunks' header) and the local paths of the files
    // the last "clipboard-files" announced, once every one of them was saved.
    QStringList ClipboardTexts() const;
    std::optional<QByteArray> ClipboardImage() const;
    int ClipboardImagesReceived() const;
    QStringList ClipboardFiles() const;
    // Which screen sizes a "resolution" may ask for, besides the original one.
    void SetResolutionModes(const QList<QPair<int, int>>& modes);
    // The size screen i is sent at now.
    QPair<int, int> ScreenSize(int screen) const;
    bool SendMicrophoneState(bool on);
    bool SendCameraState(bool on);
    // A picture-loss indication on the receiving camera track, or (for tests
    // of the technician's side) on the receiving voice track; false when
    // there is no such track or the library has nothing to send it to yet.
    bool RequestKeyFrame(bool camera);

private:
    struct VideoOut;
    struct AudioOut;

    static void OnState(int pc, rtcState state, void* self);
    static void OnGathering(int pc, rtcGatheringState state, void* self);
    static void OnDataChannel(int pc, int dc, void* self);
    static void OnMessage(int id, const char* message, int size, void* self);
    static void OnPli(int track, void* self);
    static void OnFrame(int track, const char* data, int size, const rtcFrameInfo* info, void* self);

    void Handle(const QString& label, const QByteArray& text);
    void OnClipboard(const QByteArray& text);
    int Channel(const QString& label) const;
    void SendLayout();
    void SendResolutions();
    void SendShape();
    void OnResolution(const QByteArray& text);
    void Run();
    int AddVideoOut(const std::string& mid, int payloadType, int screen, int width, int height);
    int AddAudioOut(const std::string& mid, int payloadType);
    void AddReceiver(const std::string& mid, int payloadType, bool video);

    const QString m_kind;
    SessionOptions m_options;
    int m_pc = -1;
    mutable std::mutex m_mutex;
    std::condition_variable m_gathered;
    bool m_gatheringDone = false;
    std::atomic<bool> m_connected { false };
    std::map<int, QString> m_channels; // id -> label
    std::vector<std::unique_ptr<VideoOut>> m_video;
    std::vector<std::unique_ptr<AudioOut>> m_audio;
    std::vector<int> m_voiceIn, m_cameraIn;
    QList<int> m_shown { 0 };
    std::atomic<int> m_screens { 1 };
    std::atomic<bool> m_layoutDue { true };
    std::atomic<bool> m_framesStopped { false };
    std::atomic<int> m_voiceFrames { 0 };
    std::atomic<int> m_cameraFrames { 0 };
    std::atomic<int> m_cameraDecoded { 0 };
    std::atomic<bool> m_still { false };
    struct CameraDecoder;
    std::unique_ptr<CameraDecoder> m_cameraDecoder;
    std::atomic<int> m_pliCount { 0 };
    std::atomic<qint64> m_sentBytes { 0 };
    std::array<QPair<int, int>, 4> m_sizes;             // per screen, guarded by m_mutex
    std::array<std::optional<QPair<int, int>>, 4> m_original;
    QList<QPair<int, int>> m_modes;
    std::atomic<bool> m_shapeDue { true };
    qint64 m_pointerSequence = 0;
    std::atomic<int> m_sentFrames { 0 };
    QList<QPair<QString, QByteArray>> m_received;
    // The clipboard, guarded by m_mutex.
    struct ImageChunks;
    std::unique_ptr<ImageChunks> m_imageChunks;
    QStringList m_clipboardTexts;
    std::optional<QByteArray> m_clipboardImage;
    int m_clipboardImages = 0;
    QList<QUuid> m_clipboardFileIds;
    ReceivedHook m_receivedHook; // guarded by m_mutex
    std::unique_ptr<FileSide> m_files;
    std::atomic<bool> m_stop { false };
    std::thread m_media;
};

} // namespace Ostrel::TestAgent
