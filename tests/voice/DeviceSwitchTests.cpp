/*
 * Drives a DeviceSwitch over a fake device and checks which on/off values reach it, in what order
 * and what each request answers; two further tests pin the English texts for microphone and camera
 * errors. Queue hands back a future at once, while the fake can block the running switch, so a
 * test can place further requests before or after a switch has started. The usual order is: hold,
 * queue, wait until the first switch has entered, queue more, release, then wait on the last
 * future.
 */
#include "media/Audio/AudioErrors.h"
#include "media/Camera/CameraUnavailableException.h"
#include "media/MediaErrors.h"
#include "media/Voice/DeviceSwitch.h"

#include "common/Errors.h"
#include "localization/AppLanguage.h"
#include "localization/CurrentLanguage.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFuture>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

using namespace Ostrel;
using namespace Ostrel::Media;
using Audio::AudioError;
using Audio::AudioErrorCode;

namespace {

// A device whose switches can be held at their start, recording each wish.
struct Device {
    std::mutex Lock;
    std::condition_variable Changed;
    QList<bool> Applied;
    bool Held = false;
    bool Entered = false;
    bool Refuse = false;

    // Runs on the switch's thread, not the test's. It announces its entry before it blocks, so
    // WaitEntered returns while the switch is still held. The wish is appended only after the hold
    // ends, and the answer is the state reached: with Refuse set, an "on" is recorded but answered
    // false.
    bool Apply(bool on)
    {
        std::unique_lock lock(Lock);
        Entered = true;
        Changed.notify_all();
        Changed.wait(lock, [this] { return !Held; });
        Applied.append(on);
        return Refuse ? false : on;
    }
    // Entered is never set back, so this tells only that the first switch has begun; it cannot be
    // used to wait for a second one.
    void WaitEntered()
    {
        std::unique_lock lock(Lock);
        Changed.wait(lock, [this] { return Entered; });
    }
    void Release()
    {
        std::lock_guard lock(Lock);
        Held = false;
        Changed.notify_all();
    }
    QList<bool> Seen()
    {
        std::lock_guard lock(Lock);
        return Applied;
    }
};

} // namespace

TEST(DeviceSwitch, QueuedSwitchesApplyTheLatestWish)
{
    Device device;
    DeviceSwitch blocker([&](bool on) { return device.Apply(on); });
    // Hold the first switch so that both requests are queued before any runs:
    // a switch of an unrelated wish goes first and is held at its start.
    device.Held = true;
    // Its value is false so that the wish it carries cannot be mistaken for the later "on" in the
    // recorded list.
    QFuture<bool> first = blocker.Queue(false);
    device.WaitEntered();
    QFuture<bool> on = blocker.Queue(true);
    QFuture<bool> off = blocker.Queue(false);
    device.Release();
    // Switches run in the order they were queued, so once the last future is done the two before
    // it are done as well.
    off.waitForFinished();
    EXPECT_FALSE(first.result());
    EXPECT_FALSE(on.result());
    EXPECT_FALSE(off.result());
    // Three requests make three calls, yet the middle one passes false: a switch reads the wish
    // when it starts, not when it was queued, and by then the latest wish is off.
    EXPECT_EQ(device.Seen(), (QList<bool> { false, false, false })); // never on
    EXPECT_FALSE(blocker.Wanted());
}

TEST(DeviceSwitch, OffAfterTheOnSwitchStartedGoesOnThenOff)
{
    Device device;
    DeviceSwitch sw([&](bool on) { return device.Apply(on); });
    device.Held = true;
    QFuture<bool> on = sw.Queue(true);
    // The counterpart of the test above: here the "on" has already taken its value when "off" is
    // queued, so it can no longer be overtaken and the device sees true, then false.
    device.WaitEntered();
    QFuture<bool> off = sw.Queue(false);
    device.Release();
    off.waitForFinished();
    EXPECT_TRUE(on.result());
    EXPECT_FALSE(off.result());
    EXPECT_EQ(device.Seen(), (QList<bool> { true, false }));
}

TEST(DeviceSwitch, RefusedOnLeavesTheWishOffAndFailAnswersFalse)
{
    Device device;
    device.Refuse = true;
    DeviceSwitch sw([&](bool on) { return device.Apply(on); });
    EXPECT_FALSE(OstrelTest::Run(sw.SetAsync(true)));
    // The wish follows the state reached, not the one requested. Fail therefore finds nothing to
    // switch off and answers false.
    EXPECT_FALSE(sw.Wanted());
    EXPECT_FALSE(sw.Fail());
    EXPECT_EQ(device.Seen(), QList<bool> { true });
}

TEST(DeviceSwitch, FailSwitchesOffOnce)
{
    Device device;
    DeviceSwitch sw([&](bool on) { return device.Apply(on); });
    EXPECT_TRUE(OstrelTest::Run(sw.SetAsync(true)));
    // The first Fail finds the wish on, turns it off and queues a switch-off; the second finds it
    // off already. A caller can use the answer to report a fault once.
    EXPECT_TRUE(sw.Fail());
    EXPECT_FALSE(sw.Fail());
    // A later request waits for the queued switch-off.
    EXPECT_FALSE(OstrelTest::Run(sw.SetAsync(false)));
    // One entry from SetAsync(true), one from the successful Fail and one from SetAsync(false).
    // The list is complete here because the last request waited for its turn.
    EXPECT_EQ(device.Seen(), (QList<bool> { true, false, false }));
}

TEST(DeviceSwitch, AFailingApplyFailsItsRequestOnly)
{
    int calls = 0;
    DeviceSwitch sw([&](bool on) {
        // A plain int is enough as a switch's calls do not overlap. Call 1 throws, call 2 answers
        // its argument.
        if (++calls == 1)
            throw std::runtime_error("device gone");
        return on;
    });
    QFuture<bool> failed = sw.Queue(true);
    QFuture<bool> next = sw.Queue(true);
    next.waitForFinished();
    // The exception is kept in the future of its own request and rethrown by result(); the queue
    // goes on to the next switch.
    EXPECT_THROW(failed.result(), std::runtime_error);
    EXPECT_TRUE(next.result());
    // The same through the coroutine: the error passes out of co_await. The switch lives in the
    // coroutine's frame, so it lasts as long as the wait.
    EXPECT_THROW(OstrelTest::Run([&]() -> QCoro::Task<bool> {
        DeviceSwitch broken([](bool) -> bool { throw std::runtime_error("no"); });
        co_return co_await broken.SetAsync(true);
    }()),
                 std::runtime_error);
}

TEST(DeviceSwitch, DescribeMicrophone)
{
    Localization::CurrentLanguage::Apply(&Localization::AppLanguage::English);
    struct Case {
        std::exception_ptr Error;
        const char* Text;
    };
    // AccessDenied, NoDevice and DeviceInUse have texts of their own, and the error's message is
    // left out. Otherwise the message is quoted in brackets, except for an InvalidOperation
    // beginning with "Micro indisponible", which is kept as it is. Both type and beginning count:
    // the runtime_error with a like beginning is still wrapped. The "{0}" case checks that braces
    // in a message come through unchanged.
    const Case cases[] = {
        { std::make_exception_ptr(AudioError(AudioErrorCode::AccessDenied, "refusé")),
          "The system denies access to the microphone: check that your user may use the microphone (for example "
          "membership of the \"audio\" group) and the desktop's privacy settings. Microphone off." },
        { std::make_exception_ptr(AudioError(AudioErrorCode::NoDevice, "aucun")),
          "No microphone is connected or enabled on this computer. Microphone off." },
        { std::make_exception_ptr(AudioError(AudioErrorCode::DeviceInUse, "occupé")),
          "The microphone is being used exclusively by another application. Microphone off." },
        { std::make_exception_ptr(AudioError(AudioErrorCode::FormatNotSupported, "format 8 bits")),
          "Microphone unavailable (format 8 bits). Microphone off." },
        { std::make_exception_ptr(InvalidOperation("Micro indisponible : pas de trame.")),
          "Micro indisponible : pas de trame. Microphone off." },
        { std::make_exception_ptr(InvalidOperation("Autre état {0}")),
          "Microphone unavailable (Autre état {0}). Microphone off." },
        { std::make_exception_ptr(std::runtime_error("Micro indisponible ailleurs")),
          "Microphone unavailable (Micro indisponible ailleurs). Microphone off." },
        { std::make_exception_ptr(NotSupportedError("pas de codec")),
          "Microphone unavailable (pas de codec). Microphone off." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceSwitch::DescribeMicrophone(c.Error), QString::fromUtf8(c.Text));
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { DeviceSwitch::DescribeMicrophone(nullptr); }), "exception");
}

TEST(DeviceSwitch, DescribeCamera)
{
    Localization::CurrentLanguage::Apply(&Localization::AppLanguage::English);
    using R = CameraUnavailableReason;
    auto camera = [](R reason) { return std::make_exception_ptr(CameraUnavailableException(reason, "aucune image")); };
    struct Case {
        std::exception_ptr Error;
        const char* Text;
    };
    // "aucune image" shows only for Other; the remaining reasons have fixed texts. NotOnThisSystem
    // is the one text without the closing "Camera off.", and an exception of another type is
    // worded like Other.
    const Case cases[] = {
        { camera(R::NoCamera), "No camera is connected or enabled on this computer. Camera off." },
        { camera(R::AccessDenied),
          "The system denies access to the camera: check that your user may use the camera (for example membership "
          "of the \"video\" group) and the desktop's privacy settings. Camera off." },
        { camera(R::Busy), "The camera is being used by another application. Close it, then try again. Camera off." },
        { camera(R::FormatUnsupported), "This camera does not provide an image format that Tavrin can read. Camera off." },
        { camera(R::NotOnThisSystem), "The camera is not available on this system yet." },
        { camera(R::Other), "Camera unavailable (aucune image). Camera off." },
        { std::make_exception_ptr(std::runtime_error("ouverture")), "Camera unavailable (ouverture). Camera off." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceSwitch::DescribeCamera(c.Error), QString::fromUtf8(c.Text));
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { DeviceSwitch::DescribeCamera(nullptr); }), "exception");
}
