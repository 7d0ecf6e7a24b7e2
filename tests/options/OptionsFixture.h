/*
 * Feeds audio device lists and a temporary options file to tests of the options page. A test fills
 * a ScriptedDevices, turns it into a lister with ListerOf and gives that to a page, whose refresh
 * then calls List. Between Hold and Release such a call stays blocked, so the page can be examined
 * in the middle of a refresh.
 */
#pragma once

#include "App/Ostrel.App/ViewModels/Options/OptionsViewModel.h"
#include "client/Stores/OptionStores.h"
#include "media/Audio/AudioDevices.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace OptionsTests {

using Ostrel::App::ViewModels::OptionsViewModel;
using Ostrel::Media::Audio::AudioDevice;

// Devices the page lists, set by the test; a held listing waits on the
// worker thread until released.
class ScriptedDevices {
public:
    // Leaving out the inputs clears them. A held listing returns what was set last before it
    // resumes, because List copies after its wait.
    void Set(QList<AudioDevice> outputs, QList<AudioDevice> inputs = {})
    {
        std::lock_guard lock(m_mutex);
        m_outputs = std::move(outputs);
        m_inputs = std::move(inputs);
    }
    void Hold()
    {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void Release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_released.notify_all();
    }
    // Output listings so far (one per refresh).
    int Listings() const
    {
        std::lock_guard lock(m_mutex);
        return m_listings;
    }
    QList<AudioDevice> List(bool output)
    {
        std::unique_lock lock(m_mutex);
        // Counted before the wait, so Listings() also tells a test that a held listing has begun.
        if (output)
            ++m_listings;
        // The wait gives up the mutex, so Set and Release can run meanwhile; the predicate covers
        // spurious wake-ups.
        m_released.wait(lock, [this] { return !m_held; });
        return output ? m_outputs : m_inputs;
    }
    // A lister that keeps the script alive while a worker still lists.
    static OptionsViewModel::DeviceLister ListerOf(const std::shared_ptr<ScriptedDevices>& devices)
    {
        return [devices](bool output) { return devices->List(output); };
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    QList<AudioDevice> m_outputs;
    QList<AudioDevice> m_inputs;
    bool m_held = false;
    int m_listings = 0;
};

// A temporary "audio.json" and the process-wide device preference reset
// around each test.
class AudioPageTest : public ::testing::Test {
protected:
    void SetUp() override { Ostrel::Media::Audio::AudioDevices::Prefer(std::nullopt, std::nullopt); }
    void TearDown() override
    {
        // Frees a listing that a failed test left held, which would otherwise block its worker
        // thread.
        devices->Release();
        Ostrel::Media::Audio::AudioDevices::Prefer(std::nullopt, std::nullopt);
    }

    QString Path() const { return dir.filePath(QStringLiteral("audio.json")); }
    std::shared_ptr<Ostrel::Client::AudioOptionsStore> Store() const
    {
        // A new store on each call, so tests share the file and not a store object.
        return std::make_shared<Ostrel::Client::AudioOptionsStore>(Path());
    }
    void Stored(const Ostrel::Client::AudioOptions& options) const { Store()->Save(options); }
    static void Refresh(OptionsViewModel& page) { OstrelTest::Run(page.RefreshAsync()); }
    QByteArray Bytes() const { return QFile::exists(Path()) ? OstrelTest::ReadFile(Path()) : QByteArray(); }

    QTemporaryDir dir;
    std::shared_ptr<ScriptedDevices> devices = std::make_shared<ScriptedDevices>();
};

inline QStringList Labels(const QList<OptionsViewModel::AudioChoice>& choices)
{
    QStringList labels;
    for (const auto& choice : choices)
        labels << choice.Label;
    return labels;
}

} // namespace OptionsTests
