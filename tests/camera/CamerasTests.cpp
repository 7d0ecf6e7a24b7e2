/*
 * Covers the choice of a camera: the stored preference and its change signal, the candidates it
 * leaves, and the attempt to open them in order. Candidates and ActivateFirst get their list and
 * opener as arguments, so these rules are tested without a device. Tests that touch the stored
 * preference use a fixture that resets it. The last test goes through the real Qt list and is
 * skipped where a camera is present.
 */
#include "common/Errors.h"
#include "media/Camera/Cameras.h"
#include "media/Camera/QtCamera.h"

#include <QCameraDevice>
#include <QMediaDevices>

#include <gtest/gtest.h>

#include <thread>

using namespace Ostrel;
using namespace Ostrel::Media;

namespace {

// The preference is static and outlives a test, so it is set back to automatic before and after
// each one, also when an assertion ends the test early.
class CamerasPreference : public ::testing::Test {
protected:
    void SetUp() override { Cameras::Prefer(std::nullopt); }
    void TearDown() override { Cameras::Prefer(std::nullopt); }
};

const QList<CameraDevice> TwoCameras = {
    {QStringLiteral("/dev/video0"), QStringLiteral("Integrated Camera")},
    {QStringLiteral("/dev/video2"), QStringLiteral("USB Camera")},
};

CameraUnavailableException Busy()
{
    return CameraUnavailableException(CameraUnavailableReason::Busy, QStringLiteral("occupée"));
}

} // namespace

TEST_F(CamerasPreference, RaisesPreferenceChangedOnlyOnAChange)
{
    int changes = 0;
    // The handler refers to a local counter while the Cameras instance lives on, so it must be
    // disconnected before the test returns.
    const auto connection = QObject::connect(&Cameras::Instance(), &Cameras::PreferenceChanged, [&] { ++changes; });

    Cameras::Prefer(QStringLiteral(""));
    EXPECT_EQ(changes, 0) << "empty counts as automatic, which it already is";
    Cameras::Prefer(QStringLiteral("/dev/video2"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Cameras::PreferredId(), QStringLiteral("/dev/video2"));
    Cameras::Prefer(QStringLiteral("/dev/video2"));
    EXPECT_EQ(changes, 1);
    // Storing the preference tells upper from lower case, unlike the search for candidates, which
    // ignores it.
    Cameras::Prefer(QStringLiteral("/DEV/VIDEO2"));
    EXPECT_EQ(changes, 2) << "ordinal comparison";
    Cameras::Prefer(QStringLiteral(""));
    // The empty string is turned into no value, so the following Prefer(nullopt) changes nothing.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(Cameras::PreferredId(), std::nullopt);
    Cameras::Prefer(std::nullopt);
    EXPECT_EQ(changes, 3);
    QObject::disconnect(connection);
}

TEST(Cameras, CandidatesFollowThePreference)
{
    EXPECT_EQ(Cameras::Candidates(TwoCameras, std::nullopt), TwoCameras);
    EXPECT_EQ(Cameras::Candidates(TwoCameras, QStringLiteral("")), TwoCameras);
    // An id that is not in the list, such as that of an unplugged camera, falls back to every
    // camera in its order.
    EXPECT_EQ(Cameras::Candidates(TwoCameras, QStringLiteral("/dev/video9")), TwoCameras);
    // A match leaves that camera alone, with no second choice behind it.
    EXPECT_EQ(Cameras::Candidates(TwoCameras, QStringLiteral("/dev/video2")), QList{TwoCameras[1]});
    EXPECT_EQ(Cameras::Candidates(TwoCameras, QStringLiteral("/DEV/Video2")), QList{TwoCameras[1]});
    EXPECT_TRUE(Cameras::Candidates({}, QStringLiteral("/dev/video2")).isEmpty());
}

TEST(Cameras, ActivateFirstTakesTheFirstCameraThatOpens)
{
    QStringList tried;
    // The opener reports failure by throwing; returning normally means the camera is open.
    const auto firstBusy = [&](const CameraDevice& device) {
        tried.append(device.Id);
        if (device.Id == QStringLiteral("/dev/video0"))
            throw Busy();
    };
    EXPECT_EQ(Cameras::ActivateFirst(TwoCameras, firstBusy), TwoCameras[1]);
    EXPECT_EQ(tried, (QStringList{"/dev/video0", "/dev/video2"}));

    // A preferred camera that is busy fails the opening without trying the other one.
    tried.clear();
    try {
        // Candidates narrows the list to the busy camera, so its failure has nothing to fall back
        // on.
        Cameras::ActivateFirst(Cameras::Candidates(TwoCameras, QStringLiteral("/dev/VIDEO0")), firstBusy);
        FAIL();
    } catch (const CameraUnavailableException& error) {
        EXPECT_EQ(error.Reason(), CameraUnavailableReason::Busy);
    }
    EXPECT_EQ(tried, QStringList{"/dev/video0"});
}

TEST(Cameras, ActivateFirstReportsTheFirstFailureOrNoCamera)
{
    int calls = 0;
    const auto refuse = [&](const CameraDevice&) {
        // Each camera fails for a different reason, which shows whose error is reported: both are
        // tried, yet the first one's AccessDenied comes out and not the later Busy.
        ++calls;
        if (calls == 1)
            throw CameraUnavailableException(CameraUnavailableReason::AccessDenied, QStringLiteral("refusé"));
        throw Busy();
    };
    try {
        Cameras::ActivateFirst(TwoCameras, refuse);
        FAIL();
    } catch (const CameraUnavailableException& error) {
        EXPECT_EQ(error.Reason(), CameraUnavailableReason::AccessDenied);
        EXPECT_STREQ(error.what(), "refusé");
    }
    EXPECT_EQ(calls, 2);

    try {
        // With nothing to try there is no failure to pass on, so a NoCamera error is made instead.
        Cameras::ActivateFirst({}, refuse);
        FAIL();
    } catch (const CameraUnavailableException& error) {
        EXPECT_EQ(error.Reason(), CameraUnavailableReason::NoCamera);
        EXPECT_STREQ(error.what(), "aucune caméra");
    }

    // Errors that are not about the camera pass unchanged and stop the search.
    calls = 0;
    // Only CameraUnavailableException moves the search on to the next camera, hence a single call
    // here.
    EXPECT_THROW(Cameras::ActivateFirst(TwoCameras, [&](const CameraDevice&) { ++calls; throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_EQ(calls, 1);
}

TEST(Cameras, OpenWantsAPictureCallback)
{
    try {
        // The braces make an empty callback, which must be refused by parameter name.
        Cameras::Open({});
        FAIL();
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.Parameter(), QStringLiteral("onFrame"));
    }
}

// Qt lists no camera on the build machines (no device, no test backend).
TEST_F(CamerasPreference, WithoutCamerasTheListIsEmptyAndOpeningFindsNone)
{
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    EXPECT_TRUE(Cameras::List().isEmpty());
    // The option page lists them from a worker thread.
    bool emptyThere = false;
    // A plain bool is enough, as join makes the worker's write visible here.
    std::thread worker([&] { emptyThere = Cameras::List().isEmpty(); });
    worker.join();
    EXPECT_TRUE(emptyThere);
    // Automatic and a preferred id must end the same way, since an empty list leaves no candidates
    // for either.
    for (const std::optional<QString>& preferred : {std::optional<QString>{}, std::optional<QString>{QStringLiteral("/dev/video0")}}) {
        Cameras::Prefer(preferred);
        try {
            Cameras::Open([](const CameraFrame&) {});
            ADD_FAILURE();
        } catch (const CameraUnavailableException& error) {
            EXPECT_EQ(error.Reason(), CameraUnavailableReason::NoCamera);
            EXPECT_STREQ(error.what(), "aucune caméra");
        }
    }
}
