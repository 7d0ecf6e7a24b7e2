/*
 * Runs the audio options page against a private PulseAudio server with a null sink loaded into it.
 * The sink is chosen and saved, its module is unloaded so that the page marks the choice as
 * unplugged, and loaded again so that the same id and label come back. The stored bytes taken
 * right after the choice are compared after both changes, so the page has to follow the devices
 * without writing the store.
 */
#include "OptionsFixture.h"

#include "support/PrivatePulseAudio.h"

#include <chrono>

using namespace OptionsTests;
using namespace std::chrono_literals;
using Ostrel::Media::Audio::AudioDevices;

namespace {

// Leaves out choices without a device id and those marked as unplugged, so a remembered but absent
// device does not count as found.
std::optional<int> RowOf(const OptionsViewModel& page, const QString& idPart)
{
    const auto choices = page.Outputs()->Choices();
    for (int i = 0; i < choices.size(); ++i) {
        if (choices[i].DeviceId && choices[i].DeviceId->contains(idPart) && !choices[i].IsUnplugged)
            return i;
    }
    return std::nullopt;
}

} // namespace

// The system's own lists on a worker thread and the real 3-second timer: a
// null sink of the private server is chosen, unloaded and loaded again.
TEST_F(AudioPageTest, ARealSinkIsChosenThenUnpluggedAndPluggedBackWithoutASave)
{
    // Qt Multimedia reads its backend once per process: before any use.
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    OstrelTest::PrivatePulseAudio pulse;
    if (!pulse.Start())
        GTEST_SKIP() << "no PulseAudio server could be started";
    const QString sink = QStringLiteral("ostrel_spare");
    const QStringList arguments { "sink_name=" + sink, QStringLiteral("sink_properties=device.description=Spare") };
    std::optional<int> module = pulse.LoadModule(QStringLiteral("module-null-sink"), arguments);
    ASSERT_TRUE(module) << "pactl could not load a null sink";

    OptionsViewModel page(Store());
    std::optional<int> row;
    // The page's timer is not running yet, so each poll refreshes the page itself until the new
    // sink is listed.
    ASSERT_TRUE(OstrelTest::WaitUntil(
        [&] {
            Refresh(page);
            row = RowOf(page, sink);
            return row.has_value();
        },
        15s))
        << Labels(page.Outputs()->Choices()).join(u',').toStdString();

    page.SetSelectedOutputIndex(*row);
    const auto stored = Store()->Load();
    ASSERT_TRUE(stored.OutputId.contains(sink)) << stored.OutputId.toStdString();
    EXPECT_EQ(stored.OutputName, page.SelectedOutput()->Label);
    EXPECT_FALSE(stored.OutputName.isEmpty());
    EXPECT_EQ(AudioDevices::PreferredOutputId(), std::optional<QString>(stored.OutputId));
    const QByteArray saved = Bytes();

    page.StartRefreshTimer();
    ASSERT_TRUE(pulse.UnloadModule(*module));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return page.HasOutputWarning(); }, 20s))
        << Labels(page.Outputs()->Choices()).join(u',').toStdString();
    EXPECT_TRUE(page.SelectedOutput()->IsUnplugged);
    EXPECT_EQ(page.SelectedOutput()->DeviceId, std::optional<QString>(stored.OutputId));
    // The unplugged choice stays selected as the last row.
    EXPECT_EQ(page.SelectedOutputIndex(), page.Outputs()->Count() - 1);
    EXPECT_EQ(Bytes(), saved);
    EXPECT_EQ(AudioDevices::PreferredOutputId(), std::optional<QString>(stored.OutputId));

    // The same arguments give the sink its old name, so the stored id fits it again.
    module = pulse.LoadModule(QStringLiteral("module-null-sink"), arguments);
    ASSERT_TRUE(module);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !page.HasOutputWarning(); }, 20s));
    EXPECT_FALSE(page.SelectedOutput()->IsUnplugged);
    EXPECT_EQ(page.SelectedOutput()->DeviceId, std::optional<QString>(stored.OutputId));
    EXPECT_EQ(page.SelectedOutput()->Label, stored.OutputName);
    EXPECT_EQ(Bytes(), saved);
    page.Dispose();
    EXPECT_FALSE(page.IsRefreshTimerRunning());
}
