/*
 * Chains device switches one after the other on the thread pool and turns their failures into
 * sentences for the user. Queue records the wish in the shared State and appends a step to m_tail;
 * when that step runs, ApplyWanted reads the wish as it stands then and passes it to the apply
 * function. The steps share ownership of State, so they can outlive the DeviceSwitch. Fail
 * withdraws a wish for on and queues the switch-off.
 */
#include "media/Voice/DeviceSwitch.h"

#include "media/Audio/AudioErrors.h"
#include "media/Camera/CameraUnavailableException.h"
#include "media/Texts/MediaTexts.h"

#include "common/Errors.h"
#include "localization/CompositeFormat.h"

#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>

namespace Ostrel::Media {

using Texts::MediaTexts;

namespace {

QString Fill(const QString& pattern, const QString& argument)
{
    // A pattern that cannot be filled is shown as it is.
    return Localization::CompositeFormat(pattern, { argument }).value_or(pattern);
}

QString MessageOf(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

DeviceSwitch::DeviceSwitch(ApplyFunction apply)
    : m_state(std::make_shared<State>())
    , m_tail(QtFuture::makeReadyFuture())
{
    if (!apply)
        throw ArgumentError(QStringLiteral("apply"));
    m_state->Apply = std::move(apply);
}

bool DeviceSwitch::State::ApplyWanted()
{
    // Reads the latest wish, not the one of the request being run: after Queue(true) and
    // Queue(false) in quick succession, both steps may apply off, and the first future then
    // answers false.
    bool wanted = Wanted.load() == 1;
    bool result = Apply(wanted);
    if (result != wanted) {
        // A newer request keeps its wish.
        int expected = wanted ? 1 : 0;
        // Replaced only while it still equals the value just tried, so a device that refused to go
        // on leaves the wish at off. When Apply throws, this is not reached and the wish stays.
        Wanted.compare_exchange_strong(expected, result ? 1 : 0);
    }
    return result;
}

QFuture<bool> DeviceSwitch::Queue(bool on)
{
    m_state->Wanted.store(on ? 1 : 0);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> result = promise->future();
    // Held while m_tail is read and replaced; otherwise two callers could hang their steps on the
    // same predecessor and run at once.
    std::lock_guard lock(m_lock);
    // The continuation itself never fails, so the queue runs on after a failed switch.
    m_tail = m_tail.then(QThreadPool::globalInstance(), [state = m_state, promise] {
        try {
            promise->addResult(state->ApplyWanted());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return result;
}

QCoro::Task<bool> DeviceSwitch::SetAsync(bool on)
{
    QFuture<bool> future = Queue(on);
    // An exception stored by the queued step is rethrown to whoever awaits this task.
    co_await future;
    co_return future.result();
}

bool DeviceSwitch::Fail()
{
    int expected = 1;
    // The exchange succeeds for one caller only, so several faults reported together queue a
    // single switch-off; with the wish already off, nothing happens.
    if (!m_state->Wanted.compare_exchange_strong(expected, 0))
        return false;
    Queue(false);
    return true;
}

bool DeviceSwitch::Wanted() const
{
    return m_state->Wanted.load() == 1;
}

QString DeviceSwitch::DescribeMicrophone(std::exception_ptr exception)
{
    if (!exception)
        throw ArgumentError(QStringLiteral("exception"));
    // Rethrowing is the way to reach the type behind an exception_ptr. The specific handlers come
    // before std::exception, which would otherwise take what derives from it.
    try {
        std::rethrow_exception(exception);
    } catch (const Audio::AudioError& error) {
        switch (error.Code()) {
        case Audio::AudioErrorCode::AccessDenied:
            return MediaTexts::MicrophoneAccessDenied();
        case Audio::AudioErrorCode::NoDevice:
            return MediaTexts::NoMicrophone();
        case Audio::AudioErrorCode::DeviceInUse:
            return MediaTexts::MicrophoneExclusive();
        default:
            return Fill(MediaTexts::MicrophoneUnavailable(), MessageOf(error));
        }
    } catch (const InvalidOperation& error) {
        QString message = MessageOf(error);
        // A message that already opens with these words gets its own pattern instead of the
        // general one.
        if (message.startsWith(QStringLiteral("Micro indisponible")))
            return Fill(MediaTexts::MicrophoneOffSuffix(), message);
        return Fill(MediaTexts::MicrophoneUnavailable(), message);
    } catch (const std::exception& error) {
        return Fill(MediaTexts::MicrophoneUnavailable(), MessageOf(error));
    } catch (...) {
        return Fill(MediaTexts::MicrophoneUnavailable(), QString());
    }
}

QString DeviceSwitch::DescribeCamera(std::exception_ptr exception)
{
    if (!exception)
        throw ArgumentError(QStringLiteral("exception"));
    try {
        std::rethrow_exception(exception);
    } catch (const CameraUnavailableException& error) {
        switch (error.Reason()) {
        case CameraUnavailableReason::NoCamera:
            return MediaTexts::NoCamera();
        case CameraUnavailableReason::AccessDenied:
            return MediaTexts::CameraAccessDeniedWindows();
        case CameraUnavailableReason::Busy:
            return MediaTexts::CameraBusy();
        case CameraUnavailableReason::FormatUnsupported:
            return MediaTexts::CameraFormatUnsupported();
        case CameraUnavailableReason::NotOnThisSystem:
            return MediaTexts::CameraNotOnThisSystem();
        case CameraUnavailableReason::Other:
            break;
        }
        // Reached by Other and by a reason the switch does not list.
        return Fill(MediaTexts::CameraUnavailable(), MessageOf(error));
    } catch (const std::exception& error) {
        return Fill(MediaTexts::CameraUnavailable(), MessageOf(error));
    } catch (...) {
        return Fill(MediaTexts::CameraUnavailable(), QString());
    }
}

} // namespace Ostrel::Media
