#include "PrivatePulseAudio.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <chrono>

using namespace std::chrono_literals;

namespace OstrelTest {

bool PrivatePulseAudio::Start()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty() || !m_dir.isValid())
        return false;
    const QString runtime = m_dir.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, { "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                                 "--log-target=stderr", "-L", "module-native-protocol-unix", "-L",
                                 "module-null-sink sink_name=ostrel_sink", "-L",
                                 "module-null-source source_name=ostrel_source", "-L",
                                 "module-remap-source master=ostrel_sink.monitor source_name=ostrel_mic" });
    if (!m_process.waitForStarted(5000))
        return false;
    const QString socket = runtime + QStringLiteral("/pulse/native");
    if (!WaitUntil([&] { return QFile::exists(socket); }, 10s))
        return false;
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    return true;
}

PrivatePulseAudio::~PrivatePulseAudio()
{
    // QProcess signals its own child, by its process id, and no other.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    qunsetenv("PULSE_SERVER");
}

bool PrivatePulseAudio::Pactl(const QStringList& arguments, QByteArray* output)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    if (program.isEmpty() || m_process.state() != QProcess::Running)
        return false;
    QProcess pactl;
    QProcessEnvironment env = m_process.processEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(qgetenv("PULSE_SERVER")));
    pactl.setProcessEnvironment(env);
    pactl.start(program, arguments);
    if (!pactl.waitForFinished(10000)) {
        pactl.kill();
        pactl.waitForFinished(2000);
        return false;
    }
    if (output)
        *output = pactl.readAllStandardOutput();
    return pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
}

std::optional<int> PrivatePulseAudio::LoadModule(const QString& module, const QStringList& arguments)
{
    QByteArray output;
    if (!Pactl(QStringList { QStringLiteral("load-module"), module } + arguments, &output))
        return std::nullopt;
    bool ok = false;
    const int index = output.trimmed().toInt(&ok);
    return ok ? std::optional<int>(index) : std::nullopt;
}

bool PrivatePulseAudio::UnloadModule(int index)
{
    return Pactl({ QStringLiteral("unload-module"), QString::number(index) });
}

} // namespace OstrelTest
