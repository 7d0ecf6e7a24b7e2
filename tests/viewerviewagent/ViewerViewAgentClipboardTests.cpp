// The clipboard exchange with the test agent over the console's own peer: a
// text, a picture and two files each way, the technician's on return to the
// viewer's window, the customer's behind "Get the copy", the received files
// ending as local file URLs on the clipboard.
#include "ViewerViewAgent.h"

#include "App/Ostrel.App/Views/Viewer/ClipboardFiles.h"
#include "App/Ostrel.App/Views/Viewer/ClipboardImages.h"

#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <mutex>

namespace {

using namespace ViewerViewAgentTests;
using Ostrel::App::Views::ClipboardFiles;
using Ostrel::App::Views::ClipboardImages;

// The digest comes back as hex, so a mismatch between large payloads prints two strings of 64
// characters instead of the bytes themselves.
QByteArray Sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The size is also the seed: the same size gives the same bytes on every run, and files meant to
// differ need different sizes, as 300000 and 200000 do here.
QByteArray Noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator { quint32(size) };
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Returning the path lets a call stand directly in a list of paths. The file is closed, and so
// flushed, when the function ends, before anyone reads it. A failed open marks the test failed,
// but the path still comes back.
QString Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    return path;
}

// QImage equality also compares the pixel format, and a decoded PNG or a clipboard image may come
// in another one than the source. Both sides go through here before they are compared.
QImage Pixels(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// A picture whose every pixel differs from its neighbours, so that a
// misplaced chunk cannot go unseen; noise larger than one chunk as PNG.
QImage Picture(int width, int height, bool noise)
{
    QImage image(width, height, QImage::Format_ARGB32);
    QRandomGenerator generator { quint32(width * height) };
    // At 120 x 80 the gradient stays within a byte: red ends at 119 * 2 = 238, green at 79 * 3 =
    // 237, blue at 198. For noise the bound is exclusive, so the 24 random bits never touch the
    // opaque alpha above them.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                noise ? (0xff000000u | generator.bounded(0x1000000u)) : qRgb(x * 2, y * 3, (x + y) % 256));
    return image;
}

QByteArray Png(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

class ViewerClipboardWithTheAgent : public ViewerViewWithTheAgent {
protected:
    void SetUp() override
    {
        ViewerViewWithTheAgent::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked for
        // again here.
        if (IsSkipped())
            return;
        ASSERT_TRUE(cache.isValid());
        // Set before Live creates the view, so that the folder for received files lies in this
        // temporary directory, where the file test looks for it.
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        // The clipboard belongs to the whole process, and what an earlier test left on it would
        // otherwise still be there.
        Clipboard()->clear();
    }

    void TearDown() override
    {
        // The base closes the view and waits for it, so the cache variable has to stay in place
        // until that is over.
        ViewerViewWithTheAgent::TearDown();
        qunsetenv("XDG_CACHE_HOME");
    }

    static QClipboard* Clipboard() { return QGuiApplication::clipboard(); }

    // Live, with the agent's capabilities in and the status line logged.
    Ostrel::TestAgent::PeerSession* Live()
    {
        if (!StartLive())
            return nullptr;
        // The log holds only changes from here on: the status texts shown while connecting are not
        // in it.
        status = std::make_unique<TextLog>(view->Control(QStringLiteral("StatusText")));
        // A live picture does not yet mean that the files engine and the agent's clipboard
        // capabilities are there. The session is fetched anew at each look, and a null one counts
        // as not ready.
        const bool ready = OstrelTest::WaitUntil([&] {
            IScreenSession* session = view->CurrentSession();
            return session && session->Files() && session->SupportsClipboardImages() && session->SupportsClipboardFiles();
        }, 20s);
        EXPECT_TRUE(ready) << "the agent's layout or the files engine did not come";
        return ready ? AgentScreen() : nullptr;
    }

    // The technician goes to another window and comes back to the viewer's.
    void ComeBack()
    {
        elsewhere.show();
        elsewhere.requestActivate();
        // Activation is asynchronous, so each change is waited for. Without this wait the viewer's
        // window might never lose the focus, and there would be no return to react to.
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return elsewhere.isActive() && !window.isActive(); }));
        window.requestActivate();
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return window.isActive(); }));
    }

    QQuickItem* CopyButton() const
    {
        return qobject_cast<QQuickItem*>(view->Control(QStringLiteral("ClientCopyButton")));
    }

    // Visibility is the sign of an offer, so an earlier one must have been taken, which hides the
    // button, before this can tell of a new one.
    bool WaitForOffer()
    {
        return OstrelTest::WaitUntil([&] { return CopyButton()->isVisible(); }, 30s);
    }

    // "Get the copy" once its preview was seen; the copy is gone from the button.
    void Take()
    {
        QQuickItem* button = CopyButton();
        QObject* toolTip = button->findChild<QObject*>(QStringLiteral("ButtonToolTip"));
        ASSERT_TRUE(toolTip);
        QMetaObject::invokeMethod(toolTip, "open");
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return toolTip->property("opened").toBool(); }));
        // The callers read the clipboard right after Take with no wait of their own, so the
        // transfer has to be run to its end here.
        OstrelTest::Run(view->TakeClientCopyAsync(button));
        EXPECT_FALSE(button->isVisible()) << Status().toStdString();
    }

    QTemporaryDir cache;
    QQuickWindow elsewhere;
    std::unique_ptr<TextLog> status;
};

TEST_F(ViewerClipboardWithTheAgent, ATextGoesOnceEachWayAndTheCustomersIsNotSentBack)
{
    // Copied before the view exists. The exact list compared further down would show it if this
    // text were sent too.
    Clipboard()->setText(QStringLiteral("copied before the viewer"));
    Ostrel::TestAgent::PeerSession* agent = Live();
    ASSERT_TRUE(agent);

    Clipboard()->setText(QStringLiteral("ipconfig /all"));
    ComeBack();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !agent->ClipboardTexts().isEmpty(); }, 20s));
    EXPECT_EQ(agent->ClipboardTexts(), QStringList { QStringLiteral("ipconfig /all") });
    EXPECT_TRUE(status->Has(QStringLiteral("Clipboard sent to the customer: Ctrl+V to paste on their side.")));
    // A second return with the same copy still on the clipboard: sending it again would show in
    // the last comparison.
    ComeBack();

    const QString theirs = QStringLiteral("C:\\Users\\léa\\notes.txt");
    ASSERT_TRUE(agent->SendClipboard(theirs));
    ASSERT_TRUE(WaitForOffer());
    EXPECT_TRUE(status->Has(QStringLiteral("Copy made on the customer's computer: “Get the copy” to have it here")));
    // An offer alone must leave the technician's clipboard as it was; only Take replaces it.
    EXPECT_NE(Clipboard()->text(), theirs);
    Take();
    EXPECT_EQ(Clipboard()->text(), theirs);
    EXPECT_TRUE(status->Has(QStringLiteral("Text copied on the customer's computer: available here (Ctrl+V).")));
    // Now the customer's own text is on the clipboard during a return, the case in which it could
    // be echoed.
    ComeBack();

    // A new copy goes behind whatever the returns sent, on the same ordered
    // channel: once it is there, nothing else came.
    Clipboard()->setText(QStringLiteral("whoami"));
    ComeBack();
    // At least two, not exactly two: a surplus text then ends the wait and fails in the comparison
    // below, which prints the whole list.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return agent->ClipboardTexts().size() >= 2; }, 20s));
    EXPECT_EQ(agent->ClipboardTexts(), (QStringList { QStringLiteral("ipconfig /all"), QStringLiteral("whoami") }))
        << agent->ClipboardTexts().join(QStringLiteral(" | ")).toStdString();
}

TEST_F(ViewerClipboardWithTheAgent, APictureArrivesEachWayWithItsBytes)
{
    Ostrel::TestAgent::PeerSession* agent = Live();
    ASSERT_TRUE(agent);

    const QImage ours = Picture(120, 80, false);
    Clipboard()->setImage(ours);
    // The reference is read from the clipboard rather than encoded from the source image, so that
    // the agent's bytes can be compared with what the clipboard yields as PNG.
    const std::optional<QByteArray> png = OstrelTest::Run(ClipboardImages::ReadPngAsync(Clipboard()));
    ASSERT_TRUE(png);
    ComeBack();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return agent->ClipboardImage().has_value(); }, 20s));
    EXPECT_EQ(Sha256(*agent->ClipboardImage()), Sha256(*png));
    // The digest covers the transfer, the pixels cover the encoding before it.
    EXPECT_EQ(Pixels(QImage::fromData(*agent->ClipboardImage(), "PNG")), Pixels(ours));
    EXPECT_TRUE(status->Has(QStringLiteral("Copied image sent to the customer's clipboard")));

    // The customer's, in two chunks; the bytes as the session took them in.
    struct Arrived {
        std::mutex mutex;
        QList<QByteArray> pngs;
    };
    // Shared with the handler because the connection outlives the test body: the view is closed
    // only in TearDown, when the locals here are gone.
    const auto arrived = std::make_shared<Arrived>();
    QObject::connect(view->CurrentSession(), &IScreenSession::ClipboardImageReceived, view.get(),
        [arrived](IScreenSession*, const QByteArray& bytes) {
            // A direct connection runs the handler on whichever thread emits the signal, hence the
            // lock here and around the reading below.
            std::lock_guard lock(arrived->mutex);
            arrived->pngs.append(bytes);
        },
        Qt::DirectConnection);
    const QImage picture = Picture(200, 200, true);
    const QByteArray theirs = Png(picture);
    // 200 * 200 pixels with three random bytes each make about 120000 bytes that PNG cannot
    // shrink, which is over one chunk and under two.
    ASSERT_GT(theirs.size(), 98304);
    ASSERT_TRUE(agent->SendClipboardImage(theirs));
    ASSERT_TRUE(WaitForOffer());
    {
        // The lock ends with this block, before Take: a handler called meanwhile on this same
        // thread would otherwise block on it forever.
        std::lock_guard lock(arrived->mutex);
        ASSERT_EQ(arrived->pngs.size(), 1);
        EXPECT_EQ(Sha256(arrived->pngs[0]), Sha256(theirs));
    }
    Take();
    EXPECT_EQ(Pixels(Clipboard()->image()), Pixels(picture));
    EXPECT_TRUE(status->Has(QStringLiteral("Image copied by the customer: in your clipboard")));

    // Not sent back: a text behind the return finds the agent with one picture.
    ComeBack();
    Clipboard()->setText(QStringLiteral("marker"));
    ComeBack();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return agent->ClipboardTexts().contains(QStringLiteral("marker")); }, 20s));
    // The one picture is the technician's own from the start of the test.
    EXPECT_EQ(agent->ClipboardImagesReceived(), 1);
}

TEST_F(ViewerClipboardWithTheAgent, TwoFilesGoEachWayAndTheCustomersEndAsFileUrlsOnTheClipboard)
{
    Ostrel::TestAgent::PeerSession* agent = Live();
    ASSERT_TRUE(agent);

    // The technician's: a small one and one of many frames.
    QTemporaryDir local;
    const QByteArray notes = "to the customer\n";
    const QByteArray log = Noise(300000);
    const QStringList ours { Write(local.filePath(QStringLiteral("notes.txt")), notes),
        Write(local.filePath(QStringLiteral("setup.log")), log) };
    auto* data = new QMimeData;
    data->setUrls({ QUrl::fromLocalFile(ours[0]), QUrl::fromLocalFile(ours[1]) });
    // The clipboard takes ownership of the data, so it is not deleted here.
    Clipboard()->setMimeData(data);
    ComeBack();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return agent->ClipboardFiles().size() == 2; }, 30s));
    const QStringList landed = agent->ClipboardFiles();
    EXPECT_EQ(QFileInfo(landed[0]).fileName(), QStringLiteral("notes.txt"));
    EXPECT_EQ(QFileInfo(landed[1]).fileName(), QStringLiteral("setup.log"));
    EXPECT_EQ(Sha256(OstrelTest::ReadFile(landed[0])), Sha256(notes));
    EXPECT_EQ(Sha256(OstrelTest::ReadFile(landed[1])), Sha256(log));
    const QString ready = QStringLiteral("Copied files are in the customer's clipboard: Ctrl+V to paste them");
    // The files can be on the agent's side before the view has shown its closing status, so this
    // text is waited for, while the one below belongs to the start of the transfer and is only
    // looked up.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return status->Has(ready); }, 20s));
    EXPECT_TRUE(status->Has(QStringLiteral("2 copied file(s) on their way to the customer's clipboard")));

    // The customer's, announced before they come.
    const QByteArray report = "quarterly figures";
    const QByteArray photo = Noise(200000);
    Write(agentFolder.filePath(QStringLiteral("report.txt")), report);
    Write(agentFolder.filePath(QStringLiteral("photo.bin")), photo);
    // The agent is given paths as seen from its own folder: "/report.txt" is the file just written
    // to agentFolder.
    ASSERT_TRUE(agent->SendClipboardFiles({ QStringLiteral("/report.txt"), QStringLiteral("/photo.bin") }));
    ASSERT_TRUE(WaitForOffer());
    Take();
    // The clipboard keeps ownership of this object, so it is read before anything else is copied.
    const QMimeData* placed = Clipboard()->mimeData();
    ASSERT_TRUE(placed);
    EXPECT_TRUE(placed->hasFormat(QStringLiteral("text/uri-list")));
    EXPECT_TRUE(placed->hasFormat(QString::fromLatin1(ClipboardFiles::GnomeFormat)));
    const QList<QUrl> urls = placed->urls();
    ASSERT_EQ(urls.size(), 2);
    // Kept as a copy, since the path is still needed once the view has closed.
    const QString folder = view->ClipboardFolder();
    EXPECT_TRUE(folder.startsWith(cache.path() + QStringLiteral("/Ostrel/"))) << folder.toStdString();
    EXPECT_EQ(urls[0], QUrl::fromLocalFile(folder + QStringLiteral("/report.txt")));
    EXPECT_EQ(urls[1], QUrl::fromLocalFile(folder + QStringLiteral("/photo.bin")));
    EXPECT_EQ(Sha256(OstrelTest::ReadFile(urls[0].toLocalFile())), Sha256(report));
    EXPECT_EQ(Sha256(OstrelTest::ReadFile(urls[1].toLocalFile())), Sha256(photo));
    EXPECT_TRUE(status->Has(QStringLiteral("Files copied by the customer: in your clipboard")));

    // Closing the viewer takes its folder with it.
    bool closed = false;
    // Connected before Close, so that the signal cannot be missed even if it comes at once.
    QObject::connect(view.get(), &ScreenViewerView::Closed, view.get(), [&] { closed = true; });
    view->Close();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return closed; }, 20s));
    EXPECT_FALSE(QFileInfo::exists(folder));
    // With no view left, TearDown does not close it a second time, and the handler that refers to
    // the local flag goes before the flag does.
    view.reset();
}

} // namespace
