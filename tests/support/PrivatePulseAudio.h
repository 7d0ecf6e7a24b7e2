#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace OstrelTest {

// A PulseAudio server of this test alone, in a runtime folder of its own: a
// null sink ("ostrel_sink"), a null source ("ostrel_source") and the sink's
// monitor remapped as a microphone ("ostrel_mic"), so that what is played
// can be captured. PULSE_SERVER points this process (and pactl) at it while
// it runs; it is stopped by its own process id. Qt Multimedia must use its
// GStreamer backend (QT_MEDIA_BACKEND=gstreamer before any use).
class PrivatePulseAudio {
public:
    PrivatePulseAudio() = default;
    ~PrivatePulseAudio();
    PrivatePulseAudio(const PrivatePulseAudio&) = delete;
    PrivatePulseAudio& operator=(const PrivatePulseAudio&) = delete;

    // False when pulseaudio is missing or the server did not come up.
    bool Start();
    qint64 ProcessId() const { return m_process.processId(); }

    // pactl against this server: the index of the loaded module, or none.
    std::optional<int> LoadModule(const QString& module, const QStringList& arguments = {});
    bool UnloadModule(int index);

private:
    bool Pactl(const QStringList& arguments, QByteArray* output = nullptr);

    QTemporaryDir m_dir;
    QProcess m_process;
};

} // namespace OstrelTest
