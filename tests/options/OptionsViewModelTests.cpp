/*
 * Runs the audio page's view model against a scripted device lister, a hand-driven clock and an
 * options file, and the screen page's view model against a temporary file. A typical audio case
 * stores options, scripts the devices, builds the page and refreshes it, then compares what the
 * page shows, the bytes of the file and the static preference in AudioDevices. The options must be
 * stored before the page is built, because the page takes them over while it is constructed. A
 * listing ends some time after it starts, so a case that advances the clock waits for the page to
 * stop refreshing before it looks at the lists.
 */
#include "OptionsFixture.h"

#include "App/Ostrel.App/ViewModels/Options/ScreenOptionsViewModel.h"
#include "support/ManualClock.h"

#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include <chrono>

using namespace OptionsTests;
using namespace std::chrono_literals;
using Ostrel::App::ViewModels::ScreenOptionsViewModel;
using Ostrel::Client::AudioOptions;
using Ostrel::Client::ScreenOptions;
using Ostrel::Client::ScreenOptionsStore;
using Ostrel::Media::Audio::AudioDevices;

namespace {

// Compared letter for letter with the page's own text, so new wording there has to be repeated
// here.
const QString Warning = QStringLiteral(
    "This device is not plugged in: the system default device replaces it. It will be used again as soon as it is plugged back in.");
// Takes row 0 in both lists, ahead of the listed devices: the first device listed has index 1.
const QString Default = QStringLiteral("System default device");

// A null argument gives a null QString, not an empty one, and the cases tell "nothing stored" by
// isNull(). The microphone is the same in every result, so a case about loudspeakers has a known
// input side.
AudioOptions StoredOutput(const char* id, const char* name)
{
    AudioOptions options;
    options.OutputId = id ? QString::fromUtf8(id) : QString();
    options.OutputName = name ? QString::fromUtf8(name) : QString();
    options.InputId = QStringLiteral("mic-1");
    options.InputName = QStringLiteral("Desk microphone");
    return options;
}

// Speakers and Headset differ in id, which is what a stored device is matched by. Mic repeats the
// id and name that StoredOutput sets, so listing it makes the stored microphone count as plugged
// in.
const AudioDevice Speakers { QStringLiteral("spk-1"), QStringLiteral("Speakers") };
const AudioDevice Headset { QStringLiteral("hs-1"), QStringLiteral("Headset") };
const AudioDevice Mic { QStringLiteral("mic-1"), QStringLiteral("Desk microphone") };

// What a page said, in order: "~Name" before a change, "Name" after.
class Notifications {
public:
    // The page must really derive from ObservableObject: the static_cast checks nothing. Recording
    // starts here, so changes made before construction are not in the list.
    explicit Notifications(QObject* page)
    {
        auto* vm = static_cast<Ostrel::App::ViewModels::ObservableObject*>(page);
        QObject::connect(vm, &Ostrel::App::ViewModels::ObservableObject::PropertyChanging, &m_receiver,
            [this](const QString& name) { Said << u'~' + name; });
        QObject::connect(vm, &Ostrel::App::ViewModels::ObservableObject::PropertyChanged, &m_receiver,
            [this](const QString& name) { Said << name; });
    }
    QStringList Said;

private:
    // Context object of both connections. It is declared after Said and therefore destroyed before
    // it, which cuts the connections while the list that the lambdas write to still exists.
    QObject m_receiver;
};

// What a list model signalled.
struct ModelSignals {
    // The spies count from construction on, so a case creates this after the refresh whose signals
    // it does not care about.
    explicit ModelSignals(QAbstractItemModel* model)
        : inserted(model, &QAbstractItemModel::rowsInserted)
        , removed(model, &QAbstractItemModel::rowsRemoved)
        , moved(model, &QAbstractItemModel::rowsMoved)
        , changed(model, &QAbstractItemModel::dataChanged)
        , reset(model, &QAbstractItemModel::modelReset)
    {
    }
    // Zero means that no row was inserted, removed, moved or edited and that the model was not
    // reset.
    int Total() const { return inserted.count() + removed.count() + moved.count() + changed.count() + reset.count(); }
    QSignalSpy inserted, removed, moved, changed, reset;
};

} // namespace

// The lists after the first refresh, each over a stored loudspeaker: what
// shows, what is selected, the warning; none of it saves or touches the
// preference, which keeps naming the stored device.
TEST_F(AudioPageTest, TheListsShowTheStoredDeviceAsTheSystemListsIt)
{
    // The selected index counts the system default row: with labels Default, Speakers, Headset,
    // the value 2 means Headset.
    struct Case {
        const char* name;
        AudioOptions stored;
        QList<AudioDevice> outputs;
        QStringList labels;
        int selected;
        bool unplugged;
    };
    const QString longName(2000, u'n');
    // In the first case hs-1 is stored and only spk-1 listed: Default is row 0, Speakers row 1,
    // and the stored device is appended as row 2 and selected. When two devices share the id, the
    // first one wins, row 2 and not 3. Ids are compared with case, so HS-1 is a different device
    // and hs-1 still gets its unplugged row. Without a stored name, a general label stands in.
    // Names from the system, even empty or with line feeds and markup, become labels unaltered.
    const Case cases[] = {
        { "unplugged", StoredOutput("hs-1", "Headset"), { Speakers },
            { Default, "Speakers", "Headset (unplugged)" }, 2, true },
        { "plugged in", StoredOutput("hs-1", "Headset"), { Speakers, Headset },
            { Default, "Speakers", "Headset" }, 2, false },
        { "unplugged, no name stored", StoredOutput("hs-1", nullptr), { Speakers },
            { Default, "Speakers", "Chosen device (unplugged)" }, 2, true },
        { "nothing listed", StoredOutput("hs-1", "Headset"), {}, { Default, "Headset (unplugged)" }, 1, true },
        { "nothing stored", StoredOutput(nullptr, nullptr), { Speakers, Headset },
            { Default, "Speakers", "Headset" }, 0, false },
        { "two devices with one id", StoredOutput("hs-1", "Headset"),
            { Speakers, Headset, { "hs-1", "Headset (second)" } }, { Default, "Speakers", "Headset", "Headset (second)" },
            2, false },
        { "an id differing in case only", StoredOutput("hs-1", "Headset"), { { "HS-1", "Headset" } },
            { Default, "Headset", "Headset (unplugged)" }, 2, true },
        { "names from the system as they are", StoredOutput("odd", nullptr),
            { { "empty", "" }, { "long", longName }, { "odd", "Line\nfeeds <b>x</b>" } },
            { Default, "", longName, "Line\nfeeds <b>x</b>" }, 3, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stored(c.stored);
        // Taken after storing and before the page exists, so a write by the constructor would show
        // up as well as one by the refresh.
        const QByteArray before = Bytes();
        devices->Set(c.outputs, { Mic });
        OstrelTest::ManualClock clock;
        OptionsViewModel page(Store(), ScriptedDevices::ListerOf(devices), clock);
        Refresh(page);

        EXPECT_EQ(Labels(page.Outputs()->Choices()), c.labels);
        EXPECT_EQ(page.SelectedOutputIndex(), c.selected);
        // Stops the case here when nothing is selected, since the next lines dereference the
        // optional.
        ASSERT_TRUE(page.SelectedOutput());
        EXPECT_EQ(page.SelectedOutput()->Label, c.labels[c.selected]);
        EXPECT_EQ(page.SelectedOutput()->IsUnplugged, c.unplugged);
        EXPECT_EQ(page.HasOutputWarning(), c.unplugged);
        EXPECT_EQ(page.OutputWarningText(), c.unplugged ? Warning : QString());
        // The microphone is listed: its entry, no warning.
        EXPECT_EQ(page.SelectedInput()->Label, QStringLiteral("Desk microphone"));
        EXPECT_FALSE(page.HasInputWarning());

        EXPECT_EQ(Bytes(), before);
        EXPECT_EQ(page.Options(), c.stored);
        // A null stored id has to arrive as no preference at all, not as an optional that holds an
        // empty string.
        EXPECT_EQ(AudioDevices::PreferredOutputId(),
            c.stored.OutputId.isNull() ? std::nullopt : std::optional<QString>(c.stored.OutputId));
        EXPECT_EQ(AudioDevices::PreferredInputId(), std::optional<QString>(QStringLiteral("mic-1")));
    }
}

// Before a listing has come in, the page knows of no device, so both stored devices get the
// unplugged row and its warning, even if they are in fact present. The first refresh corrects
// that.
TEST_F(AudioPageTest, UntilTheFirstRefreshAStoredDeviceShowsUnpluggedAndNothingIsSaved)
{
    Stored(StoredOutput("hs-1", "Headset"));
    const QByteArray before = Bytes();
    // Read before construction, because the constructor is what raises it. Both ids together raise
    // it by one, not by one each.
    const int version = AudioDevices::PreferenceVersion();
    OstrelTest::ManualClock clock;
    OptionsViewModel page(Store(), ScriptedDevices::ListerOf(devices), clock);

    EXPECT_EQ(Labels(page.Outputs()->Choices()), QStringList({ Default, "Headset (unplugged)" }));
    EXPECT_EQ(page.SelectedOutputIndex(), 1);
    EXPECT_TRUE(page.HasOutputWarning());
    EXPECT_EQ(Labels(page.Inputs()->Choices()), QStringList({ Default, "Desk microphone (unplugged)" }));
    EXPECT_TRUE(page.HasInputWarning());
    EXPECT_FALSE(page.MicrophoneAtStart());
    EXPECT_TRUE(page.ClientSoundAtStart());
    EXPECT_TRUE(page.CanChooseDevices());
    EXPECT_FALSE(page.IsLoading());
    EXPECT_FALSE(page.IsRefreshing());
    // The stored ids went to the preference; nothing was listed or written.
    EXPECT_EQ(AudioDevices::PreferenceVersion(), version + 1);
    EXPECT_EQ(AudioDevices::PreferredOutputId(), std::optional<QString>(QStringLiteral("hs-1")));
    EXPECT_EQ(AudioDevices::PreferredInputId(), std::optional<QString>(QStringLiteral("mic-1")));
    // Building the page neither lists devices nor starts the timer; a listing needs a call to
    // refresh or a tick.
    EXPECT_EQ(devices->Listings(), 0);
    EXPECT_FALSE(page.IsRefreshTimerRunning());
    EXPECT_EQ(Bytes(), before);
}

TEST_F(AudioPageTest, APluggedBackDeviceReturnsAtTheNextTickWithoutASave)
{
    Stored(StoredOutput("hs-1", "Headset"));
    const QByteArray before = Bytes();
    devices->Set({ Speakers }, { Mic });
    OstrelTest::ManualClock clock;
    OptionsViewModel page(Store(), ScriptedDevices::ListerOf(devices), clock);
    Refresh(page);
    ASSERT_TRUE(page.HasOutputWarning());
    // The timer has to run before the clock moves, otherwise the advance below would cause no
    // tick.
    page.StartRefreshTimer();

    // Attached after the first refresh, so the counts and names below belong to the tick alone.
    ModelSignals outputs(page.Outputs());
    Notifications notes(&page);
    devices->Set({ Speakers, Headset }, { Mic });
    // One full interval is one tick. It only starts the listing, and the result arrives later,
    // hence the wait.
    clock.Advance(OptionsViewModel::RefreshInterval);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !page.IsRefreshing(); }));

    // One listing from the explicit refresh and one from the tick. This also shows that the wait
    // did not end merely because no refresh had begun.
    EXPECT_EQ(devices->Listings(), 2);
    EXPECT_EQ(Labels(page.Outputs()->Choices()), QStringList({ Default, "Speakers", "Headset" }));
    EXPECT_EQ(page.SelectedOutputIndex(), 2);
    EXPECT_FALSE(page.SelectedOutput()->IsUnplugged);
    EXPECT_FALSE(page.HasOutputWarning());
    EXPECT_EQ(page.OutputWarningText(), QString());
    // The unplugged row became the device's row in place: an open picker keeps its entry.
    EXPECT_EQ(outputs.removed.count(), 0);
    EXPECT_EQ(outputs.inserted.count(), 0);
    // The single edit turns "Headset (unplugged)" into "Headset" in row 2.
    EXPECT_EQ(outputs.changed.count(), 1);
    // Selection, warning, has-warning: each before, then each after.
    EXPECT_EQ(notes.Said, QStringList({ "~SelectedOutput", "~OutputWarning", "~HasOutputWarning", "SelectedOutput",
                              "OutputWarning", "HasOutputWarning" }));
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(AudioDevices::PreferredOutputId(), std::optional<QString>(QStringLiteral("hs-1")));

    // Unplugged again: the flagged entry comes back, still without a save.
    devices->Set({ Speakers }, { Mic });
    clock.Advance(OptionsViewModel::RefreshInterval);
    // The listing count is part of the condition, so the wait cannot end before the second tick
    // has done its listing.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return devices->Listings() == 3 && !page.IsRefreshing(); }));
    EXPECT_TRUE(page.SelectedOutput()->IsUnplugged);
    EXPECT_EQ(page.OutputWarningText(), Warning);
    EXPECT_EQ(Bytes(), before);
}

TEST_F(AudioPageTest, ChoosingADeviceSavesItsIdAndNameAndPrefersItAtOnce)
{
    Stored(StoredOutput("hs-1", "Headset"));
    devices->Set({ Speakers, Headset }, { Mic });
    OstrelTest::ManualClock clock;
    OptionsViewModel page(Store(), ScriptedDevices::ListerOf(devices), clock);
    Refresh(page);
    // Loads anew at each call, so the checks compare the store with the page's copy instead of the
    // copy with itself.
    const auto saved = [&] { return Store()->Load(); };

    // The system default: no id and no name for that direction.
    page.SetSelectedOutputIndex(0);
    EXPECT_TRUE(page.Options().OutputId.isNull());
    EXPECT_TRUE(page.Options().OutputName.isNull());
    EXPECT_EQ(saved(), page.Options());
    EXPECT_EQ(AudioDevices::PreferredOutputId(), std::nullopt);
    EXPECT_EQ(AudioDevices::PreferredInputId(), std::optional<QString>(QStringLiteral("mic-1")));
    // Looks at the raw JSON because the choice of the system default must be written as null
    // members. With a key left out, at() would throw.
    const auto json = nlohmann::json::parse(Bytes().toStdString());
    EXPECT_TRUE(json.at("outputId").is_null());
    EXPECT_TRUE(json.at("outputName").is_null());
    EXPECT_EQ(json.at("inputId"), "mic-1");

    // A device: its id and label.
    page.SetSelectedOutputIndex(1);
    // Index 1 is Speakers, the first device after the default row. Id and name are saved together,
    // so the name is at hand when the device is later missing.
    EXPECT_EQ(saved().OutputId, QStringLiteral("spk-1"));
    EXPECT_EQ(saved().OutputName, QStringLiteral("Speakers"));
    EXPECT_EQ(AudioDevices::PreferredOutputId(), std::optional<QString>(QStringLiteral("spk-1")));

    // The microphone likewise, the loudspeaker kept.
    page.SetSelectedInputIndex(0);
    EXPECT_TRUE(saved().InputId.isNull());
    EXPECT_EQ(AudioDevices::PreferredInputId(), std::nullopt);
    EXPECT_EQ(AudioDevices::PreferredOutputId(), std::optional<QString>(QStringLiteral("spk-1")));

    // Writes out of range, and an entry with the stored id, save nothing.
    const QByteArray now = Bytes();
    // The bytes and this counter are both watched: a write that leaves the file alone could still
    // set the preference again.
    const int version = AudioDevices::PreferenceVersion();
    // The list has three rows, so 0 to 2 are valid and 3 is the first index past the end.
    page.SetSelectedOutputIndex(-1);
    page.SetSelectedOutputIndex(3);
    page.SetSelectedOutput(std::nullopt);
    // Clearing the choice leaves no row selected but does not clear the stored device, which
    // remains spk-1.
    EXPECT_EQ(page.SelectedOutputIndex(), -1);
    // The label differs from the stored name but the id does not, and the id alone decides whether
    // there is something to save.
    page.SetSelectedOutput(OptionsViewModel::AudioChoice { QStringLiteral("spk-1"), QStringLiteral("Renamed"), false });
    EXPECT_EQ(Bytes(), now);
    EXPECT_EQ(AudioDevices::PreferenceVersion(), version);
}

TEST_F(AudioPageTest, AChoiceWithTheStoredIdSavesNothing)
{
    Stored(StoredOutput("hs-1", "Headset"));
    // Gives the rows Default 0, Speakers 1, Headset 2 and Headset (second) 3, the last two with
    // the id hs-1. The refresh selects row 2.
    devices->Set({ Speakers, Headset, { "hs-1", "Headset (second)" } }, { Mic });
    OstrelTest::ManualClock clock;
    OptionsViewModel page(Store(), ScriptedDevices::ListerOf(devices), clock);
    Refresh(page);
    const QByteArray before = Bytes();
    const int version = AudioDevices::PreferenceVersion();
    Notifications notes(&page);

    // The second entry under the stored id is another choice, with the same id.
    page.SetSelectedOutputIndex(3);
    EXPECT_EQ(page.SelectedOutput()->Label, QStringLiteral("Headset (second)"));
    // Three properties, each said before and after: the selection does change for the view
    // although the stored id stays the same.
    EXPECT_EQ(notes.Said.size(), 6);
    EXPECT_EQ(Bytes(), before);
    // The stored name stays with the first entry, since skipping the save skips the name too.
    EXPECT_EQ(page.Options().OutputName, QStringLiteral("Headset"));
    EXPECT_EQ(AudioDevices::PreferenceVersion(), version);
}

TEST_F(AudioPageTest, AnotherChoiceDropsTheUnpluggedEntryAtTheNextRefresh)
{
    Stored(StoredOutput("hs-1", "Headset"));
    devices->Set({ Speakers }, { Mic });
    OstrelTest::ManualClock clock;
    OptionsViewModel page(Store(), ScriptedDevices::ListerOf(devices), clock);
    Refresh(page);
    // Row 1 is Speakers; the stored Headset sits unplugged in row 2. Its warning goes at once
    // because a listed device is now selected.
    page.SetSelectedOutputIndex(1);
    EXPECT_EQ(Store()->Load().OutputId, QStringLiteral("spk-1"));
    EXPECT_FALSE(page.HasOutputWarning());
    // Kept until the lists are next filled.
    EXPECT_EQ(Labels(page.Outputs()->Choices()), QStringList({ Default, "Speakers", "Headset (unplugged)" }));
    Refresh(page);
    // A refill appends an unplugged row only for the device now stored. That is spk-1, which is
    // listed, so nothing is appended.
    EXPECT_EQ(Labels(page.Outputs()->Choices()), QStringList({ Default, "Speakers" }));
    EXPECT_EQ(page.SelectedOutputIndex(), 1);
}

TEST_F(AudioPageTest, UnchangedListsLeaveTheModelsSilent)
{
    Stored(StoredOutput("hs-1", "Headset"));
    devices->Set({ Speakers }, { Mic });
    OstrelTest::ManualClock clock;
    OptionsViewModel page(Store(), ScriptedDevices::ListerOf(devices), clock);
    Refresh(page);

    // Both models are watched from after the first refresh, which does change rows; only the two
    // repeats below have to be silent.
    ModelSignals outputs(page.Outputs());
    ModelSignals inputs(page.Inputs());
    QSignalSpy outputIndex(&page, &OptionsViewModel::SelectedOutputIndexChanged);
    Notifications notes(&page);
    Refresh(page);
    Refresh(page);
    // Three listings prove that the repeats really asked for the devices, so the silence comes
    // from comparing the lists and not from skipping the work.
    EXPECT_EQ(devices->Listings(), 3);
    EXPECT_EQ(outputs.Total(), 0);
    EXPECT_EQ(inputs.Total(), 0);
    EXPECT_EQ(outputIndex.count(), 0);
    // On failure the names that were said are printed, which tells which property changed without
    // need.
    EXPECT_TRUE(notes.Said.isEmpty()) << notes.Said.join(u' ').toStdString();
}

TEST_F(AudioPageTest, ATickWhileAListingIsPendingDoesNothing)
{
    devices->Set({ Speakers }, { Mic });
    OstrelTest::ManualClock clock;
    OptionsViewModel page(Store(), ScriptedDevices::ListerOf(devices), clock);
    page.StartRefreshTimer();
    EXPECT_TRUE(page.IsRefreshTimerRunning());
    // Makes the coming listing block until Release(). It has to be set before the tick, or the
    // listing could finish before the page is looked at.
    devices->Hold();
    clock.Advance(OptionsViewModel::RefreshInterval);
    // Waits until the lister has been entered. From here on the page is certain to have a listing
    // pending.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return devices->Listings() == 1; }));
    EXPECT_TRUE(page.IsRefreshing());
    ModelSignals outputs(page.Outputs());

    clock.Advance(OptionsViewModel::RefreshInterval);
    clock.Advance(OptionsViewModel::RefreshInterval);
    // An explicit refresh is turned away like the two ticks before it: one listing at a time, and
    // the count stays at 1.
    Refresh(page);
    // Gives queued work a chance to run, so that an extra listing or an early change of the rows
    // would be seen by the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(devices->Listings(), 1);
    EXPECT_EQ(outputs.Total(), 0);

    devices->Release();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !page.IsRefreshing(); }));
    EXPECT_EQ(Labels(page.Outputs()->Choices()), QStringList({ Default, "Speakers" }));
    // The ticks passed over are not made up for. The next one starts a single listing, which
    // brings the count to 2 and not 4.
    clock.Advance(OptionsViewModel::RefreshInterval);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return devices->Listings() == 2 && !page.IsRefreshing(); }));

    // Stopped (another section shown), the timer refreshes no more.
    page.StopRefreshTimer();
    clock.Advance(OptionsViewModel::RefreshInterval * 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(devices->Listings(), 2);
}

TEST_F(AudioPageTest, DisposingStopsTheTimerAndDropsAListingStillUnderWay)
{
    Stored(StoredOutput("hs-1", "Headset"));
    devices->Set({ Speakers, Headset }, { Mic });
    OstrelTest::ManualClock clock;
    // Held by pointer because the second half of the case has to destroy a page while its listing
    // is still running.
    auto page = std::make_unique<OptionsViewModel>(Store(), ScriptedDevices::ListerOf(devices), clock);
    page->StartRefreshTimer();
    devices->Hold();
    clock.Advance(OptionsViewModel::RefreshInterval);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return devices->Listings() == 1; }));
    ModelSignals outputs(page->Outputs());

    // Called while the lister is blocked, so the result can only arrive after the page has been
    // disposed.
    page->Dispose();
    EXPECT_FALSE(page->IsRefreshTimerRunning());
    // Disposal is final: a later start must not bring the timer back.
    page->StartRefreshTimer();
    EXPECT_FALSE(page->IsRefreshTimerRunning());
    devices->Release();
    // The condition never holds, so this spends the full 200 ms, time enough for the late result
    // to turn up if it were not dropped.
    OstrelTest::WaitUntil([] { return false; }, 200ms);
    EXPECT_EQ(outputs.Total(), 0);
    // Still the state from construction. The dropped listing contained Headset, so applying it
    // would have removed this warning.
    EXPECT_TRUE(page->HasOutputWarning());

    // Deleted while its listing runs: the worker ends on its own copy of the lister.
    auto second = std::make_unique<OptionsViewModel>(Store(), ScriptedDevices::ListerOf(devices), clock);
    // Blocks again before the second page's tick. Both pages share the scripted devices, which is
    // why the next wait expects a count of 2.
    devices->Hold();
    second->StartRefreshTimer();
    clock.Advance(OptionsViewModel::RefreshInterval);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return devices->Listings() == 2; }));
    // The page goes while the worker is still inside the lister, and only then is the worker let
    // go.
    second.reset();
    devices->Release();
    // No value is checked afterwards; the point is that the worker can finish without touching the
    // destroyed page.
    OstrelTest::WaitUntil([] { return false; }, 200ms);
}

TEST_F(AudioPageTest, TogglesSaveOnlyTheirMemberAndLeaveThePreferenceAlone)
{
    Stored(StoredOutput("hs-1", "Headset"));
    devices->Set({ Speakers }, { Mic });
    OstrelTest::ManualClock clock;
    OptionsViewModel page(Store(), ScriptedDevices::ListerOf(devices), clock);
    Refresh(page);
    const auto before = nlohmann::json::parse(Bytes().toStdString());
    const int version = AudioDevices::PreferenceVersion();
    Notifications notes(&page);

    page.SetMicrophoneAtStart(true);
    auto after = nlohmann::json::parse(Bytes().toStdString());
    EXPECT_EQ(after.at("microphoneAtStart"), true);
    // Puts the old value back into the new JSON, so that equality with the old one proves that no
    // other member changed.
    after["microphoneAtStart"] = before.at("microphoneAtStart");
    EXPECT_EQ(after, before);
    EXPECT_TRUE(page.Options().MicrophoneAtStart);
    EXPECT_EQ(AudioDevices::PreferenceVersion(), version);
    EXPECT_EQ(notes.Said, QStringList({ "~MicrophoneAtStart", "MicrophoneAtStart" }));

    // An equal value says and saves nothing.
    const QByteArray saved = Bytes();
    page.SetMicrophoneAtStart(true);
    EXPECT_EQ(notes.Said.size(), 2);
    EXPECT_EQ(Bytes(), saved);

    // The second toggle saves on top of the first: the microphone setting and the stored device
    // have to survive it.
    page.SetClientSoundAtStart(false);
    EXPECT_EQ(Store()->Load().ClientSoundAtStart, false);
    EXPECT_EQ(Store()->Load().MicrophoneAtStart, true);
    EXPECT_EQ(Store()->Load().OutputId, QStringLiteral("hs-1"));
    EXPECT_EQ(AudioDevices::PreferenceVersion(), version);
}

TEST_F(AudioPageTest, AnUnreadableFileGivesTheDefaultsAndStaysUntilAChange)
{
    // In turn: broken syntax, valid JSON that is not an object, a member of the wrong type, and
    // bytes that are not text. Each has to lead to the full defaults, not to a partly read result.
    for (const QByteArray& bytes : { QByteArray("{ not json"), QByteArray("[1, 2]"), QByteArray("{\"outputId\": 5}"),
             QByteArray("\xff\xfe\x00") }) {
        SCOPED_TRACE(bytes.toStdString());
        OstrelTest::WriteFile(Path(), bytes);
        devices->Set({ Speakers }, { Mic });
        OstrelTest::ManualClock clock;
        OptionsViewModel page(Store(), ScriptedDevices::ListerOf(devices), clock);
        Refresh(page);
        EXPECT_EQ(page.Options(), AudioOptions::Default);
        EXPECT_EQ(page.SelectedOutputIndex(), 0);
        EXPECT_FALSE(page.HasOutputWarning());
        // Reading does not repair or replace the file, so its content is still there until the
        // user changes something.
        EXPECT_EQ(Bytes(), bytes);

        // The first change writes a complete file: the defaults with this one member altered.
        page.SetClientSoundAtStart(false);
        AudioOptions expected = AudioOptions::Default;
        expected.ClientSoundAtStart = false;
        EXPECT_EQ(Store()->Load(), expected);
    }
}

TEST_F(AudioPageTest, APickerWritingBackItsResetDuringARefillSavesNothing)
{
    Stored(StoredOutput("hs-1", "Headset"));
    devices->Set({ Speakers, Headset }, { Mic });
    OstrelTest::ManualClock clock;
    OptionsViewModel page(Store(), ScriptedDevices::ListerOf(devices), clock);
    Refresh(page);
    const QByteArray before = Bytes();

    // As a naive binding would: every change of the rows writes an index back.
    int writes = 0;
    // Index 0 is the system default. If the page accepted it during the refill, the stored Headset
    // would be lost, so writes are ignored while IsLoading() is true.
    const auto writeBack = [&] {
        ++writes;
        EXPECT_TRUE(page.IsLoading());
        page.SetSelectedOutputIndex(0);
    };
    QObject::connect(page.Outputs(), &QAbstractItemModel::rowsInserted, &page, writeBack);
    QObject::connect(page.Outputs(), &QAbstractItemModel::rowsRemoved, &page, writeBack);
    // Dock replaces Speakers, which forces rows to be inserted or removed, while Headset is still
    // listed and stays the right selection.
    devices->Set({ { "dock", "Dock" }, Headset }, { Mic });
    Refresh(page);
    // Guards the case itself: without at least one write-back the checks below would pass without
    // testing anything.
    EXPECT_GT(writes, 0);
    EXPECT_EQ(Labels(page.Outputs()->Choices()), QStringList({ Default, "Dock", "Headset" }));
    EXPECT_EQ(page.SelectedOutputIndex(), 2);
    EXPECT_EQ(page.SelectedOutput()->Label, QStringLiteral("Headset"));
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(AudioDevices::PreferredOutputId(), std::optional<QString>(QStringLiteral("hs-1")));
}

// The error carries the name of the refused argument, so the checks tell a missing store from an
// empty lister.
TEST_F(AudioPageTest, ANullStoreOrListerIsRefused)
{
    OstrelTest::ManualClock clock;
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { OptionsViewModel page(nullptr, ScriptedDevices::ListerOf(devices), clock); }),
        QStringLiteral("store"));
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { OptionsViewModel page(Store(), {}, clock); }), QStringLiteral("lister"));
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { ScreenOptionsViewModel page(nullptr); }), QStringLiteral("store"));
}

TEST(ScreenPage, WindowPerSupportIsReadWithoutASaveAndSavedWhenSwitched)
{
    // Deletes the folder and its files at the end of the case. The pages and stores below only use
    // paths inside it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("screen.json"));
    ScreenOptionsStore(path).Save(ScreenOptions { true });
    const QByteArray before = OstrelTest::ReadFile(path);
    // Opening the page must work on a file that may only be read.
    QFile::setPermissions(path, QFile::ReadOwner);
    {
        // The inner scope ends this page before the file becomes writable again, and the next page
        // then starts from the file.
        ScreenOptionsViewModel page(std::make_shared<ScreenOptionsStore>(path));
        EXPECT_TRUE(page.WindowPerSupport());
        EXPECT_TRUE(page.Options().WindowPerSupport);
        // Placement is derived from the one switch: on gives Window, off gives Tab.
        EXPECT_EQ(page.Options().Placement(), Ostrel::Client::ScreenPlacement::Window);
    }
    EXPECT_EQ(OstrelTest::ReadFile(path), before);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    ScreenOptionsViewModel page(std::make_shared<ScreenOptionsStore>(path));
    QSignalSpy changed(&page, &ScreenOptionsViewModel::WindowPerSupportChanged);
    // The value is already true, so there is neither a signal nor a write.
    page.SetWindowPerSupport(true);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(OstrelTest::ReadFile(path), before);
    page.SetWindowPerSupport(false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(page.Options().WindowPerSupport);
    EXPECT_EQ(page.Options().Placement(), Ostrel::Client::ScreenPlacement::Tab);
    EXPECT_EQ(ScreenOptionsStore(path).Load(), ScreenOptions { false });
    page.SetWindowPerSupport(true);
    EXPECT_EQ(ScreenOptionsStore(path).Load(), ScreenOptions { true });

    // A missing file: off, and nothing written until switched.
    const QString other = dir.filePath(QStringLiteral("other/screen.json"));
    // The folder "other" does not exist either, so the first save has to create it along with the
    // file.
    ScreenOptionsViewModel fresh(std::make_shared<ScreenOptionsStore>(other));
    EXPECT_FALSE(fresh.WindowPerSupport());
    EXPECT_FALSE(QFile::exists(other));
    fresh.SetWindowPerSupport(true);
    EXPECT_TRUE(ScreenOptionsStore(other).Load().WindowPerSupport);
}
