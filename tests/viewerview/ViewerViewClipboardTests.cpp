// The viewer's clipboard exchange offscreen, where the clipboard lives in the
// process: the technician's text, pictures and files on return to the
// viewer, the customer's copies behind "Get the copy", and the local
// clipboard's pictures and file lists.
#include "ViewerView.h"

#include "App/Ostrel.App/Views/Viewer/ClipboardFiles.h"
#include "App/Ostrel.App/Views/Viewer/ClipboardImages.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <thread>

using namespace ViewerViewTests;
using Ostrel::App::Views::ClipboardFileCopy;
using Ostrel::App::Views::ClipboardFiles;
using Ostrel::App::Views::ClipboardImages;

namespace {

// Encodes a one-colour square in memory. Tests take it whole as a valid picture or cut it short
// for an invalid one.
QByteArray Png(QColor color, int side = 8)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The pictures differ in colour alone, so a view that tells red from green compares the content
// and not the size.
void PutImage(QColor color)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    QGuiApplication::clipboard()->setImage(image);
}

// Only local files, in the given order. The clipboard becomes the owner of the data.
void PutFiles(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    QGuiApplication::clipboard()->setMimeData(data);
}

QString MakeFile(const QTemporaryDir& dir, const QString& name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // Sparse: the length without the bytes.
    file.resize(size);
    return path;
}

} // namespace

class ViewerClipboardTest : public ViewerClipboardBase {
protected:
    // Shown, started and remembered with the clipboard as the test left it.
    ScreenViewerView& Shown(std::function<void(SessionLog&)> prepare = {})
    {
        ScreenViewerView& view = Make(Factory(std::move(prepare)));
        Place(view);
        Start(view);
        view.SetShown(true);
        Settle();
        return view;
    }

    // Calls the sending step directly instead of moving the window's activation, and waits for it
    // to finish, so the messages can be counted right after.
    void ComeBack(ScreenViewerView& view)
    {
        OstrelTest::Run(view.SendLocalClipboardAsync());
        Settle();
    }

    // Matches any reliable message that mentions the clipboard, whether for text, pictures or
    // files. A test that expects an empty list thereby rules out all of them.
    static QStringList Clipboard(const SessionLog& log)
    {
        QStringList sent;
        for (const QString& text : Reliable(log))
            if (text.contains(QStringLiteral("clipboard")))
                sent.append(text);
        return sent;
    }

    // Tells whether a copy is waiting, and checks on the way that both buttons agree. The floating
    // one is judged by its tooltip, since it can be seen only together with its bar: the tooltip
    // must be empty exactly when nothing is offered.
    static bool Offered(ScreenViewerView& view)
    {
        const bool shown = Item(view, "ClientCopyButton")->isVisible();
        EXPECT_EQ(Item(view, "FloatingClientCopyButton")->property("toolTip").toString().isEmpty(), !shown);
        return shown;
    }

    // The signal comes from another thread and so has to cross over to the view's thread. The
    // thread is joined before the captured text goes out of scope.
    void CustomerCopies(const QString& text)
    {
        std::thread([&] { emit live.back()->ClipboardReceived(live.back(), text); }).join();
        Settle();
    }
};

TEST_F(ViewerClipboardTest, ATextCopiedHereGoesOnceAndWhatWasThereBeforeTheViewerNever)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ScreenViewerView& view = Shown();
    // The first return finds the text that was there when the viewer started, which is remembered
    // as already known.
    ComeBack(view);
    EXPECT_TRUE(Clipboard(*logs[0]).isEmpty());

    QGuiApplication::clipboard()->setText(QStringLiteral("ipconfig /all"));
    ComeBack(view);
    ASSERT_EQ(Clipboard(*logs[0]).size(), 1);
    EXPECT_TRUE(Clipboard(*logs[0])[0].contains(QStringLiteral("ipconfig /all")));
    EXPECT_EQ(Status(view), QStringLiteral("Clipboard sent to the customer: Ctrl+V to paste on their side."));
    // Further returns with the same text add nothing, so the count stays at one.
    ComeBack(view);
    ComeBack(view);
    EXPECT_EQ(Clipboard(*logs[0]).size(), 1);
}

TEST_F(ViewerClipboardTest, WhatTheSessionCannotTakeIsNotSentAndStaysToSend)
{
    // Two ways for a text not to get through: the session refuses control, or the sending itself
    // fails. Either way the view must not mark the text as sent.
    struct Case {
        const char* name;
        std::function<void(SessionLog&)> prepare;
    } cases[] = {
        { "control off on the customer's side", [](SessionLog& log) { log.controlEnabled = false; } },
        { "the send fails", [](SessionLog& log) { log.clipboardSends = false; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clipboard outlives a pass. Without this, the second view would start with "net use"
        // already there, take it for old content and send nothing.
        QGuiApplication::clipboard()->clear();
        ScreenViewerView& view = Shown(c.prepare);
        QGuiApplication::clipboard()->setText(QStringLiteral("net use"));
        ComeBack(view);
        EXPECT_TRUE(Clipboard(*logs.back()).isEmpty());
        // Not remembered: once the session takes it, it goes.
        logs.back()->controlEnabled = true;
        logs.back()->clipboardSends = true;
        // The same text with no new copy made: it goes now only because the failed attempt was not
        // remembered.
        ComeBack(view);
        EXPECT_EQ(Clipboard(*logs.back()).size(), 1);
    }
}

TEST_F(ViewerClipboardTest, ACopyMarkedSecretByItsSourceIsNeverSent)
{
    ScreenViewerView& view = Shown();
    auto* data = new QMimeData;
    data->setText(QStringLiteral("hunter2"));
    // The mark that password managers put beside the text on the Linux desktop. The text itself is
    // readable, so only this extra format tells the view to keep it.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    QGuiApplication::clipboard()->setMimeData(data);
    ComeBack(view);
    EXPECT_TRUE(Clipboard(*logs[0]).isEmpty());

    // An unmarked copy of the same text was already remembered here.
    QGuiApplication::clipboard()->setText(QStringLiteral("hunter2"));
    ComeBack(view);
    EXPECT_TRUE(Clipboard(*logs[0]).isEmpty());
    // A different text does go, which shows that the silence above came from the mark and not from
    // a session unable to send.
    QGuiApplication::clipboard()->setText(QStringLiteral("plain"));
    ComeBack(view);
    EXPECT_EQ(Clipboard(*logs[0]).size(), 1);
}

TEST_F(ViewerClipboardTest, KeyboardAndMouseOffSendNothingAndDropTheCustomersCopies)
{
    ScreenViewerView& view = Shown();
    // This copy arrives while control is still on, so that there is something to drop when it goes
    // off.
    CustomerCopies(QStringLiteral("pending"));
    ASSERT_TRUE(Offered(view));
    Item(view, "InputBox")->setProperty("checked", false);
    Settle();
    EXPECT_FALSE(Offered(view));

    QGuiApplication::clipboard()->setText(QStringLiteral("dir"));
    ComeBack(view);
    EXPECT_TRUE(Clipboard(*logs[0]).isEmpty());
    // A copy arriving while control is off is not kept for later either.
    CustomerCopies(QStringLiteral("hello"));
    EXPECT_FALSE(Offered(view));
    // Taking with nothing on offer has to leave the local clipboard alone.
    OstrelTest::Run(view.TakeClientCopyAsync(Item(view, "ClientCopyButton")));
    EXPECT_NE(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));
}

TEST_F(ViewerClipboardTest, TheCustomersTextIsOfferedTakenAfterItsPreviewAndNotSentBack)
{
    ScreenViewerView& view = Shown();
    CustomerCopies(QStringLiteral("C:\\Users\\lea\tnotes\u200B"));
    ASSERT_TRUE(Offered(view));
    EXPECT_EQ(Status(view), QStringLiteral("Copy made on the customer's computer: “Get the copy” to have it here"));
    const QString tip = Item(view, "ClientCopyButton")->property("toolTip").toString();
    // The preview is one line with hidden characters made visible: the tab becomes a space and the
    // zero-width space becomes U+FFFD. Only the preview is altered; the text placed on the
    // clipboard below still has both.
    EXPECT_TRUE(tip.contains(QStringLiteral("C:\\Users\\lea notes\uFFFD"))) << tip.toStdString();

    // Clicked before the second is over, without a look at the preview.
    QQuickItem* button = Item(view, "ClientCopyButton");
    // The test clock has not moved since the offer, so this click comes too early: it leaves the
    // copy on offer and shows the preview instead.
    OstrelTest::Run(view.TakeClientCopyAsync(button));
    Settle();
    EXPECT_TRUE(Offered(view));
    EXPECT_EQ(Status(view), QStringLiteral("The customer's copy has just changed: check the new preview, then click again"));
    QObject* toolTip = button->findChild<QObject*>(QStringLiteral("ButtonToolTip"));
    ASSERT_NE(toolTip, nullptr);
    // The tooltip may open with a delay, so it is polled for up to two seconds, 40 times 50 ms, in
    // real time and not on the test clock.
    for (int i = 0; i < 40 && !toolTip->property("visible").toBool(); ++i)
        QTest::qWait(50);
    EXPECT_TRUE(toolTip->property("visible").toBool());

    // Exactly one second is enough: the limit itself counts as seen.
    clock.Advance(std::chrono::milliseconds(1000));
    OstrelTest::Run(view.TakeClientCopyAsync(button));
    Settle();
    EXPECT_FALSE(Offered(view));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("C:\\Users\\lea\tnotes\u200B"));
    EXPECT_EQ(Status(view), QStringLiteral("Text copied on the customer's computer: available here (Ctrl+V)."));
    // The taken text is now new on the local clipboard, yet it must not return to the customer as
    // if it had been copied here.
    ComeBack(view);
    EXPECT_TRUE(Clipboard(*logs[0]).isEmpty());
}

TEST_F(ViewerClipboardTest, PicturesGoWhenTheAgentTakesThemElseOneNoticePerPicture)
{
    ScreenViewerView& view = Shown([](SessionLog& log) { log.clipboardImages = false; });
    PutImage(Qt::red);
    ComeBack(view);
    const QString elevated = QStringLiteral(
        "In administrator mode, copied images do not reach the customer (text and files only, until the elevation ends)");
    EXPECT_EQ(Status(view), elevated);
    // Another notice is put in place so that a repeated one would be noticed: if the text stays
    // "other", nothing was shown again.
    view.ShowNotice(QStringLiteral("other"));
    ComeBack(view);
    EXPECT_EQ(Status(view), QStringLiteral("other"));
    // A different picture is a new copy and earns its own notice.
    PutImage(Qt::green);
    ComeBack(view);
    EXPECT_EQ(Status(view), elevated);
    EXPECT_TRUE(Clipboard(*logs[0]).isEmpty());

    logs[0]->clipboardImages = true;
    // The green picture goes without being copied again: its notice did not mark it as sent.
    ComeBack(view);
    EXPECT_FALSE(Clipboard(*logs[0]).isEmpty());
    EXPECT_EQ(Status(view), QStringLiteral("Copied image sent to the customer's clipboard"));
    // The number of messages for a picture is not fixed here; it only has to stay the same on the
    // next return.
    const qsizetype sent = Clipboard(*logs[0]).size();
    ComeBack(view);
    EXPECT_EQ(Clipboard(*logs[0]).size(), sent);
}

TEST_F(ViewerClipboardTest, TheCustomersPictureReachesTheClipboard)
{
    ScreenViewerView& view = Shown();
    // Sixteen pixels wide instead of the usual eight, so the size check below recognises this
    // picture.
    const QByteArray png = Png(Qt::blue, 16);
    std::thread([&] { emit live[0]->ClipboardImageReceived(live[0], png); }).join();
    Settle();
    ASSERT_TRUE(Offered(view));
    clock.Advance(std::chrono::milliseconds(1500));
    // Taken through the floating button this time; both buttons lead to the same copy.
    OstrelTest::Run(view.TakeClientCopyAsync(Item(view, "FloatingClientCopyButton")));
    Settle();
    const QImage placed = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(placed.isNull());
    EXPECT_EQ(placed.size(), QSize(16, 16));
    EXPECT_EQ(QColor(placed.pixel(3, 3)), QColor(Qt::blue));
    EXPECT_EQ(Status(view), QStringLiteral("Image copied by the customer: in your clipboard"));
}

TEST_F(ViewerClipboardTest, TooManyFilesOrAFolderGiveOneNoticeForTheSameSelection)
{
    QTemporaryDir dir;
    QStringList many;
    // Twenty-one files of 10 bytes are one too many, though together they hold only 210 bytes. The
    // second selection has just two entries, one of them a folder.
    for (int i = 0; i < 21; ++i)
        many.append(MakeFile(dir, QStringLiteral("f%1.txt").arg(i), 10));
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const QStringList withFolder { many[0], dir.filePath(QStringLiteral("folder")) };
    Ostrel::Transport::FileTransferEngine engine(std::make_shared<DiscardingChannel>());
    for (const QStringList& selection : { many, withFolder }) {
        SCOPED_TRACE(selection.size());
        // Each view has to start without the previous selection, or it would already know it.
        QGuiApplication::clipboard()->clear();
        ScreenViewerView& view = Shown();
        PutFiles(selection);
        // With an engine present, the selection itself is the only reason left for a refusal.
        logs.back()->files = &engine;
        ComeBack(view);
        EXPECT_TRUE(Status(view).startsWith(QStringLiteral("Copy too large for the clipboard (at most 20 files and ")))
            << Status(view).toStdString();
        view.ShowNotice(QStringLiteral("other"));
        // The same selection again gives no second notice, so the replacement text stays.
        ComeBack(view);
        EXPECT_EQ(Status(view), QStringLiteral("other"));
        // The engine is local to this test while the log belongs to the fixture, so the pointer is
        // cleared before the engine goes away.
        logs.back()->files = nullptr;
    }
}

// The local clipboard

TEST_F(ViewerClipboardTest, AFileCopyIsShareableUpToTwentyFilesAndTwoHundredFiftySixMebibytes)
{
    QTemporaryDir dir;
    QStringList twenty;
    for (int i = 0; i < 20; ++i)
        twenty.append(MakeFile(dir, QStringLiteral("small%1").arg(i), 100));
    QStringList twentyOne = twenty;
    // Beyond the count no length is read: a vanished entry is only listed.
    twentyOne.append(dir.filePath(QStringLiteral("gone")));
    // Two halves of 134,217,728 bytes add up to 268,435,456, exactly 256 MiB and still accepted.
    // With oneMore as the second, the sum is 268,435,457 and refused.
    const QString half = MakeFile(dir, QStringLiteral("half"), 134'217'728);
    const QString otherHalf = MakeFile(dir, QStringLiteral("otherHalf"), 134'217'728);
    const QString oneMore = MakeFile(dir, QStringLiteral("oneMore"), 134'217'729);
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const QString folder = dir.filePath(QStringLiteral("folder"));

    struct Case {
        const char* name;
        QStringList paths;
        bool shareable;
    } cases[] = {
        { "twenty files", twenty, true },
        { "twenty-one", twentyOne, false },
        { "exactly 256 MiB", { half, otherHalf }, true },
        { "one byte more", { half, oneMore }, false },
        { "a folder among files", { twenty[0], folder }, false },
        { "a vanished file", { twenty[0], dir.filePath(QStringLiteral("gone")) }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PutFiles(c.paths);
        const std::optional<ClipboardFileCopy> copy = OstrelTest::Run(ClipboardFiles::ReadAsync(QGuiApplication::clipboard()));
        // A copy that cannot be shared is still read, with its paths in clipboard order. The
        // caller needs it for the notice, and an empty result is kept for a clipboard without
        // local files.
        ASSERT_TRUE(copy.has_value());
        EXPECT_EQ(copy->Paths, c.paths);
        EXPECT_EQ(copy->Shareable, c.shareable);
    }

    // A web address is a URL but not a local file, so it gives no copy at all rather than one that
    // cannot be shared.
    auto* remote = new QMimeData;
    remote->setUrls({ QUrl(QStringLiteral("https://example.org/a.txt")) });
    QGuiApplication::clipboard()->setMimeData(remote);
    EXPECT_FALSE(OstrelTest::Run(ClipboardFiles::ReadAsync(QGuiApplication::clipboard())).has_value());
    QGuiApplication::clipboard()->setText(QStringLiteral("text"));
    EXPECT_FALSE(OstrelTest::Run(ClipboardFiles::ReadAsync(QGuiApplication::clipboard())).has_value());
}

TEST_F(ViewerClipboardTest, WritingRefusesWhatCannotBePlacedAndLeavesTheClipboardAsItWas)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("kept"));
    // A PNG begins with 8 bytes of signature and a header chunk of 25, so 32 bytes end within that
    // chunk and cannot be decoded.
    EXPECT_FALSE(OstrelTest::Run(ClipboardImages::WritePngAsync(clipboard, Png(Qt::red).left(32))));
    // With none of the paths left there is nothing to place. The earlier text has to survive both
    // failures, so the check comes before the clipboard is touched.
    EXPECT_FALSE(OstrelTest::Run(ClipboardFiles::WritePathsAsync(clipboard, { QStringLiteral("/nonexistent/a"), QStringLiteral("/nonexistent/b") })));
    EXPECT_EQ(clipboard->text(), QStringLiteral("kept"));

    QTemporaryDir dir;
    const QString a = MakeFile(dir, QStringLiteral("a b.txt"), 3);
    // One existing file is enough for success: the missing one is left out and the rest is placed.
    ASSERT_TRUE(OstrelTest::Run(ClipboardFiles::WritePathsAsync(clipboard, { a, dir.filePath(QStringLiteral("gone")) })));
    const QMimeData* data = clipboard->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->urls(), QList<QUrl> { QUrl::fromLocalFile(a) });
    // The format in which GNOME's file manager reads a copy: the action on the first line, then
    // the URL. The space in "a b.txt" makes sure that the URL is written encoded.
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")), "copy\n" + QUrl::fromLocalFile(a).toEncoded());

    const QByteArray png = Png(Qt::green, 12);
    ASSERT_TRUE(OstrelTest::Run(ClipboardImages::WritePngAsync(clipboard, png)));
    // Reads back what was just written and compares size and colour, not bytes, as the picture may
    // have been encoded again on the way.
    const std::optional<QByteArray> read = OstrelTest::Run(ClipboardImages::ReadPngAsync(clipboard));
    ASSERT_TRUE(read.has_value());
    QImage back;
    ASSERT_TRUE(back.loadFromData(*read, "PNG"));
    EXPECT_EQ(back.size(), QSize(12, 12));
    EXPECT_EQ(QColor(back.pixel(5, 5)), QColor(Qt::green));
}

TEST_F(ViewerClipboardTest, PicturesOfGetTheCopyWithThePreviewOfEachKind)
{
    ScreenViewerView& view = Shown();
    view.ShowNotice(QStringLiteral("Copy made on the customer's computer: “Get the copy” to have it here"));
    // Takes one picture for each kind of copy. The assertions leave only this lambda, so a failing
    // kind does not keep the next from being tried.
    const auto offer = [&](const char* state, const std::function<void()>& emitCopy) {
        emitCopy();
        Settle();
        QQuickItem* button = Item(view, "ClientCopyButton");
        ASSERT_TRUE(button->isVisible());
        QObject* toolTip = button->findChild<QObject*>(QStringLiteral("ButtonToolTip"));
        ASSERT_NE(toolTip, nullptr);
        // Opened by hand, since no pointer hovers over the button.
        QMetaObject::invokeMethod(toolTip, "open");
        for (int i = 0; i < 40 && !toolTip->property("visible").toBool(); ++i)
            QTest::qWait(50);
        ASSERT_TRUE(toolTip->property("visible").toBool());
        ViewTest::Pictures(window, QStringLiteral("viewer-clipboard"), QString::fromLatin1(state), [] { Settle(); });
    };
    // Holds what could mislead in a preview: a direction override, a zero-width space, a line
    // break, a tab and markup that must not be rendered as bold.
    offer("text", [&] { CustomerCopies(QStringLiteral("rm -rf ~/tmp\u202E\u200B\r\necho done\t<b>bold</b>")); });
    offer("picture", [&] {
        const QByteArray png = Png(Qt::red, 64);
        std::thread([&] { emit live[0]->ClipboardImageReceived(live[0], png); }).join();
    });
    offer("files", [&] {
        // Handed to the view directly, so neither an engine nor real files are needed: the preview
        // works from the paths.
        Probe::OfferClientCopy(view, std::make_shared<Ostrel::App::Core::Realtime::ClientFilesCopy>(QStringList {
            QStringLiteral("/cache/report-2026.xlsx"), QStringLiteral("/cache/photo.png"), QStringLiteral("/cache/notes.txt") }));
    });
}

TEST_F(ViewerClipboardTest, FocusEnteringAScreenOfTheViewerSendsTheClipboard)
{
    ScreenViewerView& view = Shown();
    // Copied after the view started, so it counts as new and is waiting to be sent.
    QGuiApplication::clipboard()->setText(QStringLiteral("whoami"));
    const QList<Ostrel::App::Views::ScreenSurface*> surfaces = view.AllSurfaces();
    ASSERT_FALSE(surfaces.isEmpty());
    // Focus on a control of the viewer is not yet a return to the customer's screen, so nothing
    // goes.
    Item(view, "InputBox")->forceActiveFocus();
    Settle();
    EXPECT_TRUE(Clipboard(*logs[0]).isEmpty());
    // Entering the screen is what sends the text, before the technician can paste on the other
    // side.
    surfaces[0]->forceActiveFocus();
    Settle();
    EXPECT_EQ(Clipboard(*logs[0]).size(), 1);
}
