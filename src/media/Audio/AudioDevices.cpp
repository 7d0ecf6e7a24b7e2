/*
 * Lists the sound endpoints through Qt and holds the preferred pair of identifiers for the
 * process. Prefer builds an immutable pair, swaps it in atomically and then raises the version, so
 * readers take no mutex and never see a half-written pair. Audio threads can poll the version and
 * fetch the identifiers only when it has moved.
 */
#include "AudioDevices.h"

#include "common/Trace.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <atomic>
#include <memory>
#include <mutex>

namespace Ostrel::Media::Audio {

namespace {

// Each identifier pair is published whole, with release semantics, before
// the version moves on.
struct Preference {
    std::optional<QString> Output;
    std::optional<QString> Input;
};

std::mutex g_writeLock;
// Starts as an empty pair, not a null pointer, so the getters can dereference it before the first
// Prefer.
std::shared_ptr<const Preference> g_preference = std::make_shared<const Preference>();
std::atomic<int> g_version { 0 };

std::shared_ptr<const Preference> Current()
{
    return std::atomic_load_explicit(&g_preference, std::memory_order_acquire);
}

bool SameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

std::optional<QString> NoneIfEmpty(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

QList<AudioDevice> AudioDevices::List(bool output)
{
    QList<AudioDevice> devices;
    try {
        const QList<QAudioDevice> found = output ? QMediaDevices::audioOutputs() : QMediaDevices::audioInputs();
        for (const QAudioDevice& device : found) {
            const QString id = QString::fromUtf8(device.id());
            // A device without an identifier could not be stored as a preference or matched later,
            // so it is left out.
            if (id.isEmpty())
                continue;
            const QString name = device.description().isEmpty() ? id : device.description();
            devices.append({ id, name });
        }
    } catch (const std::exception& e) {
        Trace(QStringLiteral("Liste des périphériques son indisponible : "), e);
        return {};
    }
    return devices;
}

void AudioDevices::Prefer(const std::optional<QString>& outputId, const std::optional<QString>& inputId)
{
    // Serialises writers, so that comparing, storing and counting form one step; readers do not
    // take this lock.
    std::lock_guard lock(g_writeLock);
    const auto stored = Current();
    // Compared before empty texts become none.
    if (SameText(outputId, stored->Output) && SameText(inputId, stored->Input))
        return;
    auto next = std::make_shared<const Preference>(Preference { NoneIfEmpty(outputId), NoneIfEmpty(inputId) });
    std::atomic_store_explicit(&g_preference, std::shared_ptr<const Preference>(std::move(next)),
                               std::memory_order_release);
    // Raised after the store, so a reader that sees the new version also finds this pair or a
    // later one.
    g_version.fetch_add(1, std::memory_order_acq_rel);
}

std::optional<QString> AudioDevices::PreferredOutputId()
{
    return Current()->Output;
}

std::optional<QString> AudioDevices::PreferredInputId()
{
    return Current()->Input;
}

int AudioDevices::PreferenceVersion()
{
    // Read this before the identifiers: a change that lands in between then shows as a new version
    // at the next check.
    return g_version.load(std::memory_order_acquire);
}

} // namespace Ostrel::Media::Audio
