// The camera page over scripted camera lists on the test clock: the stored
// camera unplugged and back, the automatic entry, and a listing that fails
// at every tick.
#include "App/Ostrel.App/ViewModels/Options/CameraOptionsViewModel.h"
#include "client/TraceCapture.h"
#include "common/PostToUi.h"
#include "media/Camera/Cameras.h"
#include "support/ManualClock.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

using namespace std::chrono_literals;
using Ostrel::App::ViewModels::CameraOptionsViewModel;
using Ostrel::Client::CameraOptions;
using Ostrel::Client::CameraOptionsStore;
using Ostrel::Media::CameraChoice;
using Ostrel::Media::CameraDevice;
using Ostrel::Media::Cameras;

namespace {

const QString Automatic = QStringLiteral("Automatic (first camera found)");
const QString Warning = QStringLiteral(
    "This camera is not plugged in: the first camera found replaces it. It will be used again as soon as it is plugged back in.");
const CameraDevice Front { QStringLiteral("cam-1"), QStringLiteral("Front camera") };
// The same id and name the tests store, so listing this camera is what plugs the stored one back
// in.
const CameraDevice Desk { QStringLiteral("cam-2"), QStringLiteral("Desk camera") };

// Cameras the page lists, set by the test; a failure text makes the listing throw.
class ScriptedCameras {
public:
    // Also clears the failure, so one call brings a failing listing back to work.
    void Set(QList<CameraDevice> cameras)
    {
        std::lock_guard lock(m_mutex);
        m_cameras = std::move(cameras);
        m_failure.clear();
    }
    // The cameras stay set, but the lister throws before it returns them.
    void Fail(const char* text)
    {
        std::lock_guard lock(m_mutex);
        m_failure = text;
    }
    int Listings() const { return m_listings; }
    // The lister shares ownership, so the script outlives a listing that is still running when the
    // test lets go of it.
    static CameraOptionsViewModel::CameraLister ListerOf(const std::shared_ptr<ScriptedCameras>& cameras)
    {
        return [cameras] {
            std::lock_guard lock(cameras->m_mutex);
            // Counted before the throw, so a failed listing counts too and Tick can wait for it.
            ++cameras->m_listings;
            if (!cameras->m_failure.empty())
                throw std::runtime_error(cameras->m_failure);
            return cameras->m_cameras;
        };
    }

private:
    // Guards the cameras and the failure text, so the lister may run on another thread than the
    // test. The counter is atomic instead, as Listings reads it without the lock.
    std::mutex m_mutex;
    QList<CameraDevice> m_cameras;
    std::string m_failure;
    std::atomic<int> m_listings { 0 };
};

QStringList Labels(const CameraOptionsViewModel& page)
{
    QStringList labels;
    for (const CameraChoice& choice : page.Choices()->Choices())
        labels << choice.Label;
    return labels;
}

// Drives the page with a clock that moves only when a test advances it, and with a script that can
// be changed after the page is made.
class CameraPageTest : public ::testing::Test {
protected:
    // The preferred camera belongs to the process, so it is cleared on both sides of a test to
    // keep it from reaching the next one.
    void SetUp() override { Cameras::Prefer(std::nullopt); }
    void TearDown() override
    {
        // The handler a test installs refers to a local of that test, so it must not stay behind.
        Ostrel::SetUiErrorHandler({});
        Cameras::Prefer(std::nullopt);
    }

    QString Path() const { return dir.filePath(QStringLiteral("camera.json")); }
    std::shared_ptr<CameraOptionsStore> Store() const { return std::make_shared<CameraOptionsStore>(Path()); }
    // A null pointer is stored as a null string, not as an empty text read from it.
    void Stored(const char* id, const char* name) const
    {
        Store()->Save({ id ? QString::fromUtf8(id) : QString(), name ? QString::fromUtf8(name) : QString() });
    }
    QByteArray Bytes() const { return QFile::exists(Path()) ? OstrelTest::ReadFile(Path()) : QByteArray(); }
    std::unique_ptr<CameraOptionsViewModel> MakePage()
    {
        return std::make_unique<CameraOptionsViewModel>(Store(), ScriptedCameras::ListerOf(cameras), clock);
    }
    // Waits for the refresh to end, so its result can be checked on the next line.
    static void Refresh(CameraOptionsViewModel& page) { OstrelTest::Run(page.RefreshAsync()); }
    // One tick of the running timer, waited for to its end.
    void Tick(CameraOptionsViewModel& page)
    {
        // Read before the clock moves, as the listing may already start inside Advance.
        const int before = cameras->Listings();
        clock.Advance(CameraOptionsViewModel::RefreshInterval);
        // Both conditions are needed. The count rises when a listing begins, before its result is
        // in the page, while IsRefreshing is also false before the listing has begun.
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return cameras->Listings() > before && !page.IsRefreshing(); }));
    }

    QTemporaryDir dir;
    OstrelTest::ManualClock clock;
    std::shared_ptr<ScriptedCameras> cameras = std::make_shared<ScriptedCameras>();
};

} // namespace

TEST_F(CameraPageTest, AStoredCameraUnpluggedIsFlaggedLastAndSelectedAndPluggedBackItIsANormalEntry)
{
    Stored("cam-2", "Desk camera");
    const QByteArray before = Bytes();
    // Made before the page, because the constructor itself sets the preference and that one signal
    // is counted.
    QSignalSpy preference(&Cameras::Instance(), &Cameras::PreferenceChanged);
    auto page = MakePage();
    // The stored id goes to the media layer at once; until the first
    // listing the stored camera shows as unplugged.
    EXPECT_EQ(Cameras::PreferredId(), std::optional<QString>(QStringLiteral("cam-2")));
    EXPECT_EQ(preference.count(), 1);
    EXPECT_EQ(Labels(*page), QStringList({ Automatic, "Desk camera (unplugged)" }));
    EXPECT_TRUE(page->HasWarning());
    EXPECT_TRUE(page->CanChoose());
    EXPECT_FALSE(page->IsLoading());
    EXPECT_FALSE(page->IsRefreshTimerRunning());
    // Making the page lists nothing; the first listing comes from a refresh or a tick.
    EXPECT_EQ(cameras->Listings(), 0);

    // The stored camera is not in the list, so it is added after the listed ones: automatic 0,
    // Front 1, Desk 2.
    cameras->Set({ Front });
    Refresh(*page);
    EXPECT_EQ(Labels(*page), QStringList({ Automatic, "Front camera", "Desk camera (unplugged)" }));
    EXPECT_EQ(page->SelectedIndex(), 2);
    ASSERT_TRUE(page->Selected());
    EXPECT_TRUE(page->Selected()->Unplugged);
    EXPECT_TRUE(page->HasWarning());
    EXPECT_EQ(page->WarningText(), Warning);
    EXPECT_EQ(page->Selected()->Id, std::optional<QString>(QStringLiteral("cam-2")));

    // Plugged back in: the same row becomes the camera's, at the next tick, without a save.
    page->StartRefreshTimer();
    // Replacing the row by a removal and an insertion would show in these two spies; updating it
    // in place leaves both at zero.
    QSignalSpy inserted(page->Choices(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(page->Choices(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy warning(page.get(), &CameraOptionsViewModel::HasWarningChanged);
    cameras->Set({ Front, Desk });
    ASSERT_NO_FATAL_FAILURE(Tick(*page));
    EXPECT_EQ(Labels(*page), QStringList({ Automatic, "Front camera", "Desk camera" }));
    EXPECT_EQ(page->SelectedIndex(), 2);
    EXPECT_FALSE(page->Selected()->Unplugged);
    EXPECT_FALSE(page->HasWarning());
    EXPECT_EQ(page->WarningText(), QString());
    EXPECT_EQ(warning.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(Bytes(), before);
    // The preference stayed on cam-2 while the camera was unplugged, so its return has nothing to
    // announce.
    EXPECT_EQ(preference.count(), 1);

    // An unchanged listing moves nothing.
    QSignalSpy changed(page->Choices(), &QAbstractItemModel::dataChanged);
    ASSERT_NO_FATAL_FAILURE(Tick(*page));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(warning.count(), 1);

    // Stopped, the timer lists no more.
    page->StopRefreshTimer();
    // Taken after the stop, then compared after three more intervals and a run of the event loop,
    // which would let a late listing show.
    const int listings = cameras->Listings();
    clock.Advance(CameraOptionsViewModel::RefreshInterval * 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(cameras->Listings(), listings);
}

TEST_F(CameraPageTest, TheAutomaticEntryStoresNoIdOrNameAndACameraItsIdAndLabel)
{
    Stored("cam-2", "Desk camera");
    cameras->Set({ Front, Desk });
    auto page = MakePage();
    Refresh(*page);
    // Made after the page, so the preference set by the constructor is not counted here.
    QSignalSpy preference(&Cameras::Instance(), &Cameras::PreferenceChanged);

    page->SetSelectedIndex(0);
    EXPECT_EQ(page->Selected()->Label, Automatic);
    EXPECT_EQ(preference.count(), 1);
    EXPECT_EQ(Cameras::PreferredId(), std::nullopt);
    EXPECT_EQ(page->Options(), CameraOptions {});
    EXPECT_EQ(Store()->Load(), CameraOptions {});
    const auto json = nlohmann::json::parse(Bytes().toStdString());
    // Looking up a missing key with at() throws, so both keys have to be in the file, holding
    // null.
    EXPECT_TRUE(json.at("id").is_null());
    EXPECT_TRUE(json.at("name").is_null());

    page->SetSelectedIndex(1);
    // The label is saved as the name, which lets the page show the camera while it is unplugged.
    EXPECT_EQ(Store()->Load(), (CameraOptions { QStringLiteral("cam-1"), QStringLiteral("Front camera") }));
    EXPECT_EQ(Cameras::PreferredId(), std::optional<QString>(QStringLiteral("cam-1")));
    EXPECT_EQ(preference.count(), 2);

    // Writes out of range or of the selection save nothing.
    const QByteArray now = Bytes();
    page->SetSelectedIndex(-1);
    // The three rows have the indexes 0 to 2, so 3 is the first past the end.
    page->SetSelectedIndex(3);
    page->SetSelectedIndex(1);
    // Clears the selection in the page only: the index becomes -1, while the file and the
    // preference keep cam-1.
    page->SetSelected(std::nullopt);
    EXPECT_EQ(page->SelectedIndex(), -1);
    EXPECT_FALSE(page->HasWarning());
    EXPECT_EQ(Bytes(), now);
    EXPECT_EQ(preference.count(), 2);
}

TEST_F(CameraPageTest, AFailingListingIsReportedOnceUntilAListingSucceedsOrTheSectionIsShownAnew)
{
    QStringList reported;
    // Failures of timed listings have no caller to catch them, so they are collected from the UI
    // error handler.
    Ostrel::SetUiErrorHandler([&](std::exception_ptr error) { reported << Ostrel::ExceptionText(error); });
    Stored("cam-2", "Desk camera");
    cameras->Set({ Front, Desk });
    auto page = MakePage();
    Refresh(*page);
    page->StartRefreshTimer();
    QSignalSpy rows(page->Choices(), &QAbstractItemModel::rowsRemoved);

    cameras->Fail("Media platform missing");
    ASSERT_NO_FATAL_FAILURE(Tick(*page));
    // The second failure in a row adds nothing to the reports.
    ASSERT_NO_FATAL_FAILURE(Tick(*page));
    EXPECT_EQ(reported, QStringList({ "Media platform missing" }));
    // The list stays as it was, refreshing is cleared and the timer goes on.
    EXPECT_EQ(Labels(*page), QStringList({ Automatic, "Front camera", "Desk camera" }));
    EXPECT_EQ(rows.count(), 0);
    EXPECT_FALSE(page->IsRefreshing());
    EXPECT_TRUE(page->IsRefreshTimerRunning());
    // A refresh that is awaited ends without a failure too.
    EXPECT_NO_THROW(Refresh(*page));
    // The refresh above was a third failure in the same run, so the count is still one.
    EXPECT_EQ(reported.size(), 1);

    // A listing that works, then fails again: a second report.
    cameras->Set({ Front });
    // One success ends the run of failures, and the two failing ticks that follow bring the total
    // to 2, not 3.
    ASSERT_NO_FATAL_FAILURE(Tick(*page));
    EXPECT_EQ(Labels(*page), QStringList({ Automatic, "Front camera", "Desk camera (unplugged)" }));
    cameras->Fail("Media platform missing");
    ASSERT_NO_FATAL_FAILURE(Tick(*page));
    ASSERT_NO_FATAL_FAILURE(Tick(*page));
    EXPECT_EQ(reported.size(), 2);

    // The section left and shown again: reported anew.
    page->StopRefreshTimer();
    // This refresh and the tick below both fail, yet together they add one report.
    Refresh(*page);
    page->StartRefreshTimer();
    ASSERT_NO_FATAL_FAILURE(Tick(*page));
    EXPECT_EQ(reported.size(), 3);
    // The warning comes from the last listing that worked, in which the stored camera was absent.
    EXPECT_TRUE(page->HasWarning());
}

TEST_F(CameraPageTest, DisposingStopsTheTimer)
{
    auto page = MakePage();
    page->StartRefreshTimer();
    page->Dispose();
    EXPECT_FALSE(page->IsRefreshTimerRunning());
    // Starting after Dispose has no effect, so a late call cannot bring the timer back.
    page->StartRefreshTimer();
    EXPECT_FALSE(page->IsRefreshTimerRunning());
    clock.Advance(CameraOptionsViewModel::RefreshInterval * 2);
    QCoreApplication::processEvents();
    // No listing at all, which also shows that starting the timer does not list at once.
    EXPECT_EQ(cameras->Listings(), 0);
}

TEST_F(CameraPageTest, ANullStoreOrListerIsRefused)
{
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { CameraOptionsViewModel page(nullptr, ScriptedCameras::ListerOf(cameras), clock); }),
        QStringLiteral("store"));
    // An empty function counts as a missing lister, just as a null pointer counts as a missing
    // store.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { CameraOptionsViewModel page(Store(), {}, clock); }), QStringLiteral("lister"));
}

// The system's listing fails the same way every 3 s: one trace line while it lasts.
TEST(CameraList, AFailureIsTracedOnceWhileItLasts)
{
    // The process's listing state starts from a listing that worked.
    Cameras::ListFrom([] { return QList<CameraDevice>(); });
    // Begins after the first listing, so the capture holds only what the listings below write.
    TraceCapture trace;
    int calls = 0;
    // The lambda reads this by reference, so assigning to it changes what the next listing does.
    std::string failure = "no media platform";
    // The return type is spelled out because it cannot be deduced from a braced list.
    const auto platform = [&]() -> QList<CameraDevice> {
        ++calls;
        if (!failure.empty())
            throw std::runtime_error(failure);
        return { Front };
    };
    const QString line = QStringLiteral("Liste des caméras indisponible : no media platform");
    // A failing platform gives an empty list and not an exception, so callers need no handling of
    // their own.
    EXPECT_TRUE(Cameras::ListFrom(platform).isEmpty());
    EXPECT_TRUE(Cameras::ListFrom(platform).isEmpty());
    EXPECT_EQ(trace.Lines(), QStringList({ line }));
    // Another failure is a line of its own.
    failure = "device busy";
    // The text differs from the last failure, so it is traced although no listing worked in
    // between.
    Cameras::ListFrom(platform);
    EXPECT_EQ(trace.Lines().size(), 2);
    // Once listing worked, the first failure is traced again.
    failure.clear();
    // Success forgets the last failure, which lets the first text be traced a second time.
    EXPECT_EQ(Cameras::ListFrom(platform), QList<CameraDevice>({ Front }));
    failure = "no media platform";
    Cameras::ListFrom(platform);
    Cameras::ListFrom(platform);
    EXPECT_EQ(trace.Lines(), QStringList({ line, "Liste des caméras indisponible : device busy", line }));
    // 2 + 1 + 1 + 2 calls: the platform is asked on each listing, and only the trace line is held
    // back.
    EXPECT_EQ(calls, 6);
}

// The same timer on the system's clock: a camera plugged in shows within a tick.
TEST_F(CameraPageTest, OnTheSystemClockTheTimerListsEveryThreeSeconds)
{
    // The warning starts out set because the stored camera counts as unplugged until a listing
    // finds it.
    Stored("cam-2", "Desk camera");
    CameraOptionsViewModel page(Store(), ScriptedCameras::ListerOf(cameras));
    cameras->Set({ Front, Desk });
    page.StartRefreshTimer();
    // Six seconds leave room for the first tick at three seconds plus a slow machine.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !page.HasWarning(); }, 6s));
    // One listing was enough: the first comes a full interval after the start, and the wait ends
    // as soon as the warning clears.
    EXPECT_EQ(cameras->Listings(), 1);
    EXPECT_EQ(Labels(page), QStringList({ Automatic, "Front camera", "Desk camera" }));
    // Stops the real timer before the page and the fixture go.
    page.Dispose();
}
