/*
 * Pins down how camera modes are ranked, how a picture size is fitted into 640 by 480, and how Qt
 * formats and errno values map to the camera types. A lower score is better. Each test runs a
 * table or a few direct comparisons against static functions, so no camera is needed and no state
 * is shared.
 */
#include "media/Camera/CameraModes.h"
#include "media/Camera/QtCamera.h"

#include <QVideoFrameFormat>

#include <gtest/gtest.h>

using namespace Ostrel::Media;
using Subtype = CameraModes::Subtype;

TEST(CameraModes, ScoresModes)
{
    // The expected scores fit a sum: 10 per pixel of width away from 640, 50000 when narrower than
    // 640, 1000 for portrait, 100000 for a slow rate, plus 0 for NV12, 1 for YUY2, 2 for MJPG and
    // 5 for others. So 480 x 640 gives 1600 + 50000 + 1000 = 52600. The rate limit lies between
    // 14.4 and 14.5.
    struct Case { int Width; int Height; double Rate; Subtype Type; int Score; };
    const Case cases[] = {
        {640, 480, 30, Subtype::Yuy2, 1},
        {1280, 720, 30, Subtype::Nv12, 6400},
        {640, 480, 7.5, Subtype::Nv12, 100000},
        {1920, 1080, 30, Subtype::Mjpg, 12802},
        {640, 480, 14.5, Subtype::Nv12, 0},
        {640, 480, 14.4, Subtype::Other, 100005},
        {320, 240, 30, Subtype::Nv12, 53200},
        {480, 640, 30, Subtype::Nv12, 52600},   // portrait and narrow
        {640, 800, 30, Subtype::Nv12, 1000},
        {0, 480, 30, Subtype::Nv12, CameraModes::Unreadable},
        {640, -2, 30, Subtype::Nv12, CameraModes::Unreadable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CameraModes::Score(c.Width, c.Height, c.Rate, c.Type), c.Score) << c.Width << "x" << c.Height << "@" << c.Rate;
}

TEST(CameraModes, BestModeWinsOverFasterButWorseOnes)
{
    // 640 x 480 YUY2 beats 1280 x 720 NV12; 1080p MJPG beats a slow 640 x 480.
    EXPECT_LT(CameraModes::Score(640, 480, 30, Subtype::Yuy2), CameraModes::Score(1280, 720, 30, Subtype::Nv12));
    EXPECT_LT(CameraModes::Score(1920, 1080, 30, Subtype::Mjpg), CameraModes::Score(640, 480, 7.5, Subtype::Nv12));
    // Ten times this width does not fit in a 32-bit int, yet the score must still rank below
    // NoScore.
    EXPECT_LT(CameraModes::Score(1 << 30, 480, 30, Subtype::Other), CameraModes::NoScore);
}

TEST(CameraModes, TargetSizeFitsInto640By480)
{
    // The smaller of 640/width and 480/height sets the scale, small pictures are not enlarged, and
    // both sides end up even as NV12 chroma needs. For 330 x 1000 the scale is 0.48, giving 158.4
    // x 480 and so 158 x 480. A zero side gives the invalid default QSize.
    struct Case { int Width; int Height; QSize Target; };
    const Case cases[] = {
        {1280, 720, {640, 360}},
        {1280, 1024, {600, 480}},
        {320, 240, {320, 240}},
        {640, 480, {640, 480}},
        {1920, 1080, {640, 360}},
        {1366, 768, {640, 358}}, // 359.8 rounded down, then made even
        {1365, 768, {640, 360}},
        {642, 481, {640, 478}},
        {330, 1000, {158, 480}},
        {321, 243, {320, 242}},
        {0, 480, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CameraModes::TargetSize(c.Width, c.Height), c.Target) << c.Width << "x" << c.Height;
}

TEST(QtCamera, MapsQtFormatsAndDeviceErrors)
{
    EXPECT_EQ(QtCamera::SubtypeOf(QVideoFrameFormat::Format_NV12), Subtype::Nv12);
    EXPECT_EQ(QtCamera::SubtypeOf(QVideoFrameFormat::Format_YUYV), Subtype::Yuy2);
    EXPECT_EQ(QtCamera::SubtypeOf(QVideoFrameFormat::Format_Jpeg), Subtype::Mjpg);
    // UYVY holds the same samples as YUYV in another byte order, so it must not pass for YUY2.
    EXPECT_EQ(QtCamera::SubtypeOf(QVideoFrameFormat::Format_UYVY), Subtype::Other);

    struct Case { int Errno; CameraUnavailableReason Reason; };
    const Case cases[] = {
        {EACCES, CameraUnavailableReason::AccessDenied}, {EPERM, CameraUnavailableReason::AccessDenied},
        {EBUSY, CameraUnavailableReason::Busy},          {ENOENT, CameraUnavailableReason::NoCamera},
        {ENODEV, CameraUnavailableReason::NoCamera},     {ENXIO, CameraUnavailableReason::NoCamera},
        {EIO, CameraUnavailableReason::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QtCamera::ReasonForDeviceError(c.Errno), c.Reason) << c.Errno;
}
