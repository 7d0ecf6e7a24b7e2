/*
 * Lists the cameras, keeps the process-wide preferred identifier and opens a capture with it. Open
 * passes the preference to QtCamera, which calls back into Candidates and ActivateFirst to choose
 * the device. The preference and the last listing failure each have their own mutex, released
 * before signals or traces go out.
 */
#include "media/Camera/Cameras.h"

#include "common/Errors.h"
#include "common/Trace.h"
#include "media/Camera/QtCamera.h"

#include <mutex>
#include <optional>

namespace Ostrel::Media {

namespace {

std::mutex g_preferenceLock;
std::optional<QString> g_preferredId;
// The text of the listing failure last traced; none while listing works.
std::mutex g_listLock;
std::optional<QString> g_listFailure;

} // namespace

Cameras& Cameras::Instance()
{
    // Left allocated until the process ends, so the signal's sender outlives static destruction.
    static Cameras* instance = new Cameras;
    return *instance;
}

QList<CameraDevice> Cameras::List()
{
    return ListFrom(&QtCamera::List);
}

QList<CameraDevice> Cameras::ListFrom(const std::function<QList<CameraDevice>()>& platformList)
{
    try {
        // Runs outside the lock, so a slow listing does not hold up another caller.
        QList<CameraDevice> devices = platformList();
        std::lock_guard lock(g_listLock);
        g_listFailure.reset();
        return devices;
    } catch (const std::exception& error) {
        const QString text = ExceptionText(error);
        bool again;
        {
            std::lock_guard lock(g_listLock);
            // The same text twice in a row is traced once; a different text, or the same one after
            // a successful listing, is traced again.
            again = g_listFailure == text;
            g_listFailure = text;
        }
        if (!again)
            Trace(QStringLiteral("Liste des caméras indisponible : "), error);
        return {};
    }
}

void Cameras::Prefer(const std::optional<QString>& id)
{
    std::optional<QString> value = id && !id->isEmpty() ? id : std::nullopt;
    bool changed;
    {
        std::lock_guard lock(g_preferenceLock);
        changed = value != g_preferredId;
        g_preferredId = std::move(value);
    }
    // Raised after the lock is released, since a handler calling PreferredId would otherwise block
    // on the same mutex.
    if (changed)
        emit Instance().PreferenceChanged();
}

std::optional<QString> Cameras::PreferredId()
{
    std::lock_guard lock(g_preferenceLock);
    return g_preferredId;
}

std::unique_ptr<ICameraCapture> Cameras::Open(ICameraCapture::FrameCallback onFrame)
{
    if (!onFrame)
        throw ArgumentError(QStringLiteral("onFrame"));
    return std::make_unique<QtCamera>(std::move(onFrame), PreferredId());
}

QList<CameraDevice> Cameras::Candidates(const QList<CameraDevice>& devices, const std::optional<QString>& preferredId)
{
    // A preferred camera that is present is returned alone, so if it fails to open no other is
    // tried; one that is absent leaves the choice automatic.
    if (preferredId && !preferredId->isEmpty()) {
        for (const CameraDevice& device : devices)
            if (device.Id.compare(*preferredId, Qt::CaseInsensitive) == 0)
                return {device};
    }
    return devices;
}

CameraDevice Cameras::ActivateFirst(const QList<CameraDevice>& candidates,
                                    const std::function<void(const CameraDevice&)>& activate)
{
    std::exception_ptr remembered;
    for (const CameraDevice& device : candidates) {
        try {
            activate(device);
            return device;
        } catch (const CameraUnavailableException&) {
            if (!remembered)
                remembered = std::current_exception();
        }
    }
    if (remembered)
        std::rethrow_exception(remembered);
    throw CameraUnavailableException(CameraUnavailableReason::NoCamera, QStringLiteral("aucune caméra"));
}

} // namespace Ostrel::Media
