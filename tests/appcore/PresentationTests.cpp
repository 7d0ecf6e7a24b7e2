/*
 * Pins down the small rules behind the console's controls: device lists, parent folders, badges,
 * last-seen texts, permission offers, reload ordering, two-step buttons and tabs. Most rules are
 * plain functions checked through tables of inputs and expected results. The ones with state are
 * driven step by step, with a clock or callback supplied by the test, so nothing waits for real
 * time. Tests whose texts depend on language, culture or time zone use the fixture that fixes all
 * three.
 */
#include "App/Ostrel.App.Core/Presentation/AudioChoices.h"
#include "App/Ostrel.App.Core/Presentation/ClientPaths.h"
#include "App/Ostrel.App.Core/Presentation/CountBadge.h"
#include "App/Ostrel.App.Core/Presentation/DevicePresence.h"
#include "App/Ostrel.App.Core/Presentation/DeviceSessionActions.h"
#include "App/Ostrel.App.Core/Presentation/ElevationOffers.h"
#include "App/Ostrel.App.Core/Presentation/LiveVersions.h"
#include "App/Ostrel.App.Core/Presentation/MicrophoneAtStart.h"
#include "App/Ostrel.App.Core/Presentation/ScreenTabs.h"
#include "App/Ostrel.App.Core/Presentation/TwoStepConfirmation.h"

#include "Environment.h"
#include "common/Errors.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace Ostrel::App::Core::Presentation;
using Ostrel::Localization::AppLanguage;
using Ostrel::Media::Audio::AudioDevice;

namespace {

class Presentation : public AppCoreTest::CultureTest {};

// Turns a list into one string, so a failed comparison prints both lists in full. A missing id
// shows as none and an empty one as '', which keeps the two apart: a default entry becomes [none
// System default device].
std::string Show(const QList<AudioChoice>& choices)
{
    QString text;
    for (const AudioChoice& c : choices)
        text += QStringLiteral("[%1 %2%3]")
                    .arg(c.DeviceId ? u'\'' + *c.DeviceId + u'\'' : QStringLiteral("none"), c.Label,
                         c.IsUnplugged ? QStringLiteral(" unplugged") : QString());
    return text.toStdString();
}

const QString Default = QStringLiteral("System default device");

} // namespace

TEST_F(Presentation, AudioChoicesBuild)
{
    const QList<AudioDevice> two = { { "mic-1", "Headset" }, { "mic-2", "Webcam" } };
    struct Case {
        const char* Name;
        QList<AudioDevice> Devices;
        std::optional<QString> SavedId;
        std::optional<QString> SavedName;
        QList<AudioChoice> Expected;
    };
    // The default entry comes first, then the devices in their given order, then the saved device
    // if its id is not among them. That extra entry uses the saved name, or a general text if the
    // name is null; an empty name is kept as it is. Ids are compared with their case, so MIC-1 is
    // added although mic-1 is listed.
    const QList<Case> cases = {
        { "nothing saved", two, std::nullopt, std::nullopt,
          { { std::nullopt, Default }, { "mic-1", "Headset" }, { "mic-2", "Webcam" } } },
        { "saved and listed", two, "mic-2", "Webcam", { { std::nullopt, Default }, { "mic-1", "Headset" }, { "mic-2", "Webcam" } } },
        { "saved, none listed", {}, "hs", "Headset", { { std::nullopt, Default }, { "hs", "Headset (unplugged)", true } } },
        { "saved without a name", two, "gone", std::nullopt,
          { { std::nullopt, Default }, { "mic-1", "Headset" }, { "mic-2", "Webcam" }, { "gone", "Chosen device (unplugged)", true } } },
        { "saved with an empty name", {}, "gone", "", { { std::nullopt, Default }, { "gone", " (unplugged)", true } } },
        { "an empty saved id is an id", two, "", "Old", { { std::nullopt, Default }, { "mic-1", "Headset" }, { "mic-2", "Webcam" }, { "", "Old (unplugged)", true } } },
        { "ids compare exactly", two, "MIC-1", "Headset",
          { { std::nullopt, Default }, { "mic-1", "Headset" }, { "mic-2", "Webcam" }, { "MIC-1", "Headset (unplugged)", true } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(AudioChoices::Build(c.Devices, c.SavedId, c.SavedName)), Show(c.Expected)) << c.Name;
}

TEST_F(Presentation, AudioChoicesInTheUiLanguage)
{
    Use(AppLanguage::French, "fr-CH");
    // No devices and no saved name, so both labels have to come from the translated texts.
    const QList<AudioChoice> choices = AudioChoices::Build({}, "x", std::nullopt);
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices[0].Label, QString::fromUtf8("Périphérique par défaut du système"));
    EXPECT_EQ(choices[1].ToString(), QString::fromUtf8("Périphérique choisi (débranché)"));
}

TEST_F(Presentation, AudioChoicesSelected)
{
    const QList<AudioChoice> choices = { { std::nullopt, Default }, { "", "Empty id" }, { "a", "A" }, { "b", "B", true } };
    // A null id finds the default entry and an empty id finds its own. An id that is not listed,
    // or differs in case like "A", falls back to the first entry.
    const QList<std::pair<std::optional<QString>, qsizetype>> cases = {
        { std::nullopt, 0 }, { "", 1 }, { "a", 2 }, { "b", 3 }, { "missing", 0 }, { "A", 0 },
    };
    // The four choices all differ, so comparing by value is enough to tell which one was picked.
    for (const auto& [saved, index] : cases)
        EXPECT_EQ(AudioChoices::Selected(choices, saved), choices[index]) << saved.value_or("none").toStdString();

    const QList<AudioChoice> withoutDefault = { { "x", "X" }, { "y", "Y" } };
    // The fallback is the first entry even when it is not the default one; an empty list has
    // nothing to offer.
    EXPECT_EQ(AudioChoices::Selected(withoutDefault, std::nullopt), withoutDefault[0]);
    EXPECT_EQ(AudioChoices::Selected({}, "x"), std::nullopt);
}

TEST(AudioChoice, EqualityAndHashCoverEveryMember)
{
    const AudioChoice base{ "", "Label", false };
    // Each entry differs from the base in a single member, the first by a null id where the base
    // has an empty one.
    const QList<AudioChoice> others = { { std::nullopt, "Label", false }, { "x", "Label", false },
                                        { "", "label", false }, { "", "Label", true } };
    for (const AudioChoice& other : others)
        EXPECT_NE(other, base);
    EXPECT_EQ(qHash(base), qHash(AudioChoice{ QString(""), QStringLiteral("Label"), false }));
    // A hash may collide for unequal values; this expects null and empty ids to hash apart all the
    // same.
    EXPECT_NE(qHash(base), qHash(others[0]));
}

TEST(ClientPaths, Parent)
{
    const QList<std::pair<QString, std::optional<QString>>> cases = {
        { QString(), std::nullopt },
        { "", std::nullopt },
        { "C:\\Users\\Paul", "C:\\Users" },
        { "C:\\Users\\Paul\\", "C:\\Users" },
        { "C:\\Users\\Paul\\\\/", "C:\\Users" },
        { "C:\\Users", "C:\\" },
        { "C:/Users", "C:/" },
        { "C:\\", std::nullopt },
        { "C:", std::nullopt },
        { "/home/paul", "/home" },
        { "/home", "/" },
        { "\\home", "/" },
        { "/", std::nullopt },
        { "\\/\\", std::nullopt },
        { "notes.txt", std::nullopt },
        { "\\\\server\\share\\file", "\\\\server\\share" },
        { "a/b\\c", "a/b" },
    };
    for (const auto& [path, parent] : cases)
        EXPECT_EQ(ClientPaths::Parent(path), parent) << path.toStdString();
}

TEST(CountBadge, Label)
{
    // Zero and negative counts show no badge at all; 99 is the last exact number.
    const QList<std::pair<int32_t, std::optional<QString>>> cases = {
        { std::numeric_limits<int32_t>::min(), std::nullopt }, { -3, std::nullopt }, { 0, std::nullopt },
        { 1, "1" }, { 42, "42" }, { 99, "99" }, { 100, "99+" }, { 5000, "99+" },
        { std::numeric_limits<int32_t>::max(), "99+" },
    };
    for (const auto& [count, label] : cases)
        EXPECT_EQ(CountBadge::Label(count), label) << count;
}

TEST_F(Presentation, LastSeenRelative)
{
    // The clock is a fixed present moment with an offset of its own.
    const QDateTime now(QDate(2026, 7, 8), QTime(0, 30), QTimeZone(2 * 3600));
    // Whole units, rounded down: 119 s is 1 min, and 6 days 23 hours is 6 d. A negative age means
    // a last-seen time ahead of the clock, which reads as just now. From exactly seven days on, a
    // date replaces the age.
    const QList<std::pair<qint64, QString>> cases = {
        { 0, "just now" },
        { 59, "just now" },
        { -3600, "just now" },
        { 60, "1 min ago" },
        { 119, "1 min ago" },
        { 59 * 60 + 59, "59 min ago" },
        { 3600, "1 h ago" },
        { 23 * 3600, "23 h ago" },
        { 24 * 3600 - 1, "23 h ago" },
        { 24 * 3600, "1 d ago" },
        { 6 * 86400 + 23 * 3600, "6 d ago" },
        // Seven days before: 2026-06-30 22:30 UTC, the 1st of July in Zurich.
        { 7 * 86400, "on 7/1/2026" },
    };
    for (const auto& [secondsAgo, text] : cases)
        EXPECT_EQ(DevicePresence::LastSeen(now.addSecs(-secondsAgo), now), text) << secondsAgo;
}

TEST_F(Presentation, LastSeenInOtherCultures)
{
    const QDateTime lastSeen(QDate(2026, 6, 30), QTime(22, 30), Qt::UTC);
    // Thirty days is past the seven-day limit, so the first check gets a date. In Zurich's summer
    // time 22:30 UTC is 00:30 on the next day.
    const QDateTime now = lastSeen.addDays(30);
    Use(AppLanguage::German, "de-CH");
    EXPECT_EQ(DevicePresence::LastSeen(lastSeen, now), "am 01.07.2026");
    EXPECT_EQ(DevicePresence::LastSeen(lastSeen, lastSeen.addSecs(300)), "vor 5 Min.");
    EXPECT_EQ(DevicePresence::LastSeenExact(lastSeen), "Zuletzt gesehen am 01.07.2026 um 00:30");
    Use(AppLanguage::French, "fr-FR");
    // 180 days later is 27 December, when Zurich is one hour ahead of UTC: the offset of the shown
    // date applies, giving 23:30 and no change of day.
    EXPECT_EQ(DevicePresence::LastSeenExact(lastSeen.addDays(180)),
              QString::fromUtf8("Vu pour la dernière fois le 27/12/2026 à 23:30"));
}

TEST(DeviceSessionActions, For)
{
    const QUuid me = QUuid::fromString(QStringLiteral("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}"));
    const QUuid other = QUuid::fromString(QStringLiteral("{9b4e28ba-2fa1-11d2-883f-0016d3cca427}"));
    const QUuid request = QUuid::fromString(QStringLiteral("{5b4e28ba-2fa1-11d2-883f-0016d3cca427}"));
    struct Case {
        std::optional<QUuid> RequestId;
        std::optional<QUuid> TechnicianId;
        DeviceSessionKind Expected;
    };
    // The request decides first: without one there is no session, even if a technician is set. A
    // request with no technician counts as someone else's, not as one's own.
    const Case cases[] = {
        { std::nullopt, std::nullopt, DeviceSessionKind::None },
        { std::nullopt, me, DeviceSessionKind::None },
        { request, me, DeviceSessionKind::Own },
        { request, other, DeviceSessionKind::OtherTechnician },
        { request, std::nullopt, DeviceSessionKind::OtherTechnician },
    };
    for (const Case& c : cases) {
        Contracts::App::DeviceDto device;
        device.ActiveRequestId = c.RequestId;
        device.ActiveTechnicianId = c.TechnicianId;
        EXPECT_EQ(DeviceSessionActions::For(device, me), c.Expected);
    }
}

TEST(ElevationOffers, CanRequestAdmin)
{
    struct Case {
        bool Online;
        QString Control;
        QString Elevation;
        bool Expected;
    };
    // Needs an online device and control that is exactly "granted". The elevation states
    // "requested", "elevating" and "installed" block a new request, whereas "failed" allows
    // another try. Case matters here too: "Installed" does not block.
    const QList<Case> cases = {
        { true, "granted", QString(), true },
        { true, "granted", "failed", true },
        { true, "granted", "Installed", true },
        { false, "granted", QString(), false },
        { true, "Granted", QString(), false },
        { true, "pending", QString(), false },
        { true, QString(), QString(), false },
        { true, "granted", "requested", false },
        { true, "granted", "elevating", false },
        { true, "granted", "installed", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ElevationOffers::CanRequestAdmin(c.Online, c.Control, c.Elevation), c.Expected)
            << c.Online << " " << c.Control.toStdString() << " " << c.Elevation.toStdString();
}

TEST(ElevationOffers, CanUpgradeToPermanent)
{
    struct Case {
        bool Online;
        QString Control;
        QString Elevation;
        QString Mode;
        bool Permanent;
        bool Expected;
    };
    // The first row meets all the conditions; each later row changes one input and must turn the
    // answer to false.
    const QList<Case> cases = {
        { true, "granted", "installed", "one_time", false, true },
        { false, "granted", "installed", "one_time", false, false },
        { true, "Granted", "installed", "one_time", false, false },
        { true, "granted", "elevating", "one_time", false, false },
        { true, "granted", QString(), "one_time", false, false },
        { true, "granted", "installed", "permanent", false, false },
        { true, "granted", "installed", QString(), false, false },
        { true, "granted", "installed", "one_time", true, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ElevationOffers::CanUpgradeToPermanent(c.Online, c.Control, c.Elevation, c.Mode, c.Permanent),
                  c.Expected)
            << c.Elevation.toStdString() << " " << c.Mode.toStdString() << " " << c.Permanent;
}

TEST(LiveVersions, LiveUpdateDuringAReloadWins)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    // Received gives an id the next number, and HasNewer tells whether an id's number is above the
    // one noted when a reload began. An id that was never received has nothing newer.
    LiveVersions versions;
    EXPECT_EQ(versions.Current(), 0);
    EXPECT_FALSE(versions.HasNewer(a, 0));

    versions.Received(a);
    // The reload starts here; a live update of b arrives while it runs.
    const int64_t asked = versions.Current();
    EXPECT_EQ(asked, 1);
    versions.Received(b);
    // a was stamped 1, which is not above 1, so the reload's data may stand; b was stamped 2
    // during the reload, so its live data wins.
    EXPECT_FALSE(versions.HasNewer(a, asked));
    EXPECT_TRUE(versions.HasNewer(b, asked));

    // A newer stamp replaces the older one.
    versions.Received(a);
    // Stamps come from one counter shared by all ids: a moves from 1 to 3 while b keeps 2.
    EXPECT_EQ(versions.Current(), 3);
    EXPECT_TRUE(versions.HasNewer(a, 2));
    EXPECT_FALSE(versions.HasNewer(a, 3));
    EXPECT_FALSE(versions.HasNewer(b, 2));
}

TEST(MicrophoneAtStart, AppliesOnceAfterASwitchWasShown)
{
    // Counts how often the wish is consulted, which the return value of TryApply alone would not
    // show.
    int asked = 0;
    MicrophoneAtStart microphone([&] {
        ++asked;
        return true;
    });
    EXPECT_FALSE(microphone.TryApply());
    // An attempt before a switch is shown must not consult the wish, or the one chance would be
    // lost.
    EXPECT_EQ(asked, 0);

    microphone.SetShownCount(microphone.ShownCount() + 1);
    EXPECT_TRUE(microphone.TryApply());
    EXPECT_FALSE(microphone.TryApply());
    // Showing another switch does not bring the chance back.
    microphone.SetShownCount(microphone.ShownCount() + 1);
    EXPECT_FALSE(microphone.TryApply());
    EXPECT_EQ(asked, 1);
}

TEST(MicrophoneAtStart, WithoutAWishStaysOff)
{
    // No callback is given, so there is no wish to consult and the answer is simply no.
    MicrophoneAtStart microphone;
    microphone.SetShownCount(1);
    EXPECT_FALSE(microphone.TryApply());
    MicrophoneAtStart declined([] { return false; });
    declined.SetShownCount(1);
    EXPECT_FALSE(declined.TryApply());
    // The wish was used up even though it said no.
    EXPECT_FALSE(declined.TryApply());
}

TEST(TwoStepConfirmation, SecondClickWithinFiveSecondsConfirms)
{
    using namespace std::chrono_literals;
    // The button reads this variable through the lambda, so moving it forward stands in for
    // waiting. The starting value has no meaning of its own.
    std::chrono::steady_clock::time_point now{ 1000s };
    TwoStepConfirmation button([&] { return now; });

    EXPECT_FALSE(button.IsArmed());
    EXPECT_FALSE(button.Click());
    EXPECT_TRUE(button.IsArmed());
    // One millisecond before the window closes.
    now += 4999ms;
    EXPECT_TRUE(button.Click());
    EXPECT_FALSE(button.IsArmed());

    // Too late: the click arms again instead of confirming.
    EXPECT_FALSE(button.Click());
    now += 5s;
    // At exactly five seconds the arming has lapsed, and IsArmed notices that from the clock
    // without a click.
    EXPECT_FALSE(button.IsArmed());
    EXPECT_FALSE(button.Click());
    // Six seconds after the first arming click but one after the second: the window counts from
    // the latest one.
    now += 1s;
    EXPECT_TRUE(button.Click());
}

TEST(TwoStepConfirmation, DisarmForgetsTheArmingClick)
{
    using namespace std::chrono_literals;
    std::chrono::steady_clock::time_point now{ 1000s };
    TwoStepConfirmation button([&] { return now; });

    // Disarming a button that is not armed changes nothing.
    button.Disarm();
    EXPECT_FALSE(button.IsArmed());
    EXPECT_FALSE(button.Click());
    now += 1s;
    button.Disarm();
    EXPECT_FALSE(button.IsArmed());
    // The next click is a first click again, well within the window.
    EXPECT_FALSE(button.Click());
    EXPECT_TRUE(button.IsArmed());
    // 5999 ms after the forgotten click and 4999 ms after the new one, so this confirms only if
    // the window started afresh.
    now += 4999ms;
    EXPECT_TRUE(button.Click());
}

namespace {

// Has no comparison of its own: the tests compare tabs by address, and the id plays no part.
struct Tab {
    int Id;
};

class Tabs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Subscribed before a tab is opened, so the list of changes also holds the first
        // selection, from null.
        tabs.OnSelectionChanged([this](const ScreenTabSelection<Tab>& change) { changes.append(change); });
    }

    // The fixture owns the tabs and the collection refers to them by pointer; declared first, they
    // are destroyed after it.
    Tab a{ 1 }, b{ 2 }, c{ 3 };
    ScreenTabs<Tab> tabs;
    QList<ScreenTabSelection<Tab>> changes;
};

} // namespace

TEST_F(Tabs, OpenAddsAndSelects)
{
    EXPECT_TRUE(tabs.Open(&a));
    EXPECT_TRUE(tabs.Open(&b));
    EXPECT_EQ(tabs.Selected(), &b);
    // False means that the tab was already open. It is selected all the same and keeps its place
    // in the order.
    EXPECT_FALSE(tabs.Open(&a));
    EXPECT_EQ(tabs.Tabs(), (QList<Tab*>{ &a, &b }));
    EXPECT_EQ(tabs.Selected(), &a);
    const QList<ScreenTabSelection<Tab>> expected = { { nullptr, &a }, { &a, &b }, { &b, &a } };
    EXPECT_EQ(changes, expected);

    // Re-selecting, or selecting a tab that is not open, changes nothing.
    tabs.Select(&a);
    // The tab is open and selected already, so this reports no change either.
    tabs.Open(&a);
    tabs.Select(&c);
    EXPECT_EQ(changes.size(), 3);
    EXPECT_EQ(tabs.Selected(), &a);
}

TEST_F(Tabs, CloseMovesTheSelection)
{
    struct Case {
        const char* Name;
        int Selected;
        int Closed;
        Tab* NewSelection;
        QList<Tab*> Left;
    };
    // Positions of a, b, c.
    const QList<Case> cases = {
        { "selected last", 2, 2, &b, { &a, &b } },
        { "selected middle", 1, 1, &c, { &a, &c } },
        { "selected first", 0, 0, &b, { &b, &c } },
        { "not selected", 0, 1, &a, { &a, &c } },
    };
    for (const Case& item : cases) {
        ScreenTabs<Tab> local;
        QList<ScreenTabSelection<Tab>> seen;
        Tab* all[] = { &a, &b, &c };
        for (Tab* tab : all)
            local.Open(tab);
        local.Select(all[item.Selected]);
        // Subscribed after the tabs are set up, so what is seen comes from Close alone.
        local.OnSelectionChanged([&](const ScreenTabSelection<Tab>& change) { seen.append(change); });

        EXPECT_TRUE(local.Close(all[item.Closed])) << item.Name;
        EXPECT_EQ(local.Tabs(), item.Left) << item.Name;
        EXPECT_EQ(local.Selected(), item.NewSelection) << item.Name;
        if (item.Selected == item.Closed) {
            // One change straight to the new tab, with no step through an empty selection.
            EXPECT_EQ(seen, (QList<ScreenTabSelection<Tab>>{ { all[item.Closed], item.NewSelection } })) << item.Name;
        } else {
            EXPECT_TRUE(seen.isEmpty()) << item.Name;
        }
    }
}

TEST_F(Tabs, ClosingTheOnlyTabClearsTheSelection)
{
    tabs.Open(&a);
    // Closing a tab that is not open returns false and leaves the open one in place.
    EXPECT_FALSE(tabs.Close(&b));
    EXPECT_TRUE(tabs.Close(&a));
    EXPECT_EQ(tabs.Selected(), nullptr);
    EXPECT_TRUE(tabs.Tabs().isEmpty());
    // The change to null is reported as well, so a listener learns that nothing is selected any
    // more.
    EXPECT_EQ(changes.last(), (ScreenTabSelection<Tab>{ &a, nullptr }));
    EXPECT_FALSE(tabs.Close(&a));
}

TEST_F(Tabs, NullTabIsAnArgumentError)
{
    for (const auto& call : std::initializer_list<std::function<void()>>{
             [&] { tabs.Open(nullptr); }, [&] { tabs.Select(nullptr); }, [&] { tabs.Close(nullptr); } }) {
        try {
            call();
            // Reached only if the call returns normally; a different exception type would leave
            // the handler below and fail the test.
            ADD_FAILURE() << "no error";
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.Parameter(), "item");
        }
    }
}
