/*
 * Turns what the viewer's main screens show into one picture and either writes it to a PNG file or
 * puts it on the clipboard. Each menu handler starts a coroutine, and both coroutines take their
 * picture from CaptureScreens before they do anything else. Saving then asks the view's storage
 * provider for a path. The dialog function near the end is a ready-made chooser for that purpose,
 * handed out by QuickSaveFileChooser. It builds its QML dialog in the engine registered through
 * UseDialogEngine, so that call has to come before the first dialog opens.
 */
#include "ScreenViewerView.h"
#include "App/Ostrel.App.Core/Viewer/ScreenCapture.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "App/Ostrel.App/Views/Viewer/ViewerParts.h"
#include "common/Errors.h"
#include "common/Tasks.h"

#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>

#include <cstring>
#include <new>

namespace Ostrel::App::Views {

namespace {

using ViewerParts::Text;

// 96 dots per inch, in dots per metre.
constexpr int DotsPerMetre = 3780;

} // namespace

void ScreenViewerView::OnCaptureSavePicked()
{
    FireAndForget(SaveCaptureAsync(), QStringLiteral("screenshot"));
}

void ScreenViewerView::OnCaptureCopyPicked()
{
    FireAndForget(CopyCaptureAsync(), QStringLiteral("screenshot"));
}

// Gives no value when no main surface yields a picture, which both callers report with the same
// notice instead of producing an empty image.
std::optional<QImage> ScreenViewerView::CaptureScreens() const
{
    // Detached screens live in other windows: only the main area counts.
    QList<Core::Realtime::CapturedScreen> pictures;
    for (ScreenSurface* surface : MainSurfaces()) {
        std::optional<Contracts::Screen::ScreenInfo> info;
        for (const Contracts::Screen::ScreenInfo& screen : m_screens) {
            if (screen.Index == surface->ScreenIndex()) {
                info = screen;
                break;
            }
        }
        // A surface whose index matches no known screen is still asked, with an empty info. One
        // that has nothing to give is left out of the composition.
        if (std::optional<Core::Realtime::CapturedScreen> picture = surface->Capture(info))
            pictures.append(std::move(*picture));
    }
    if (pictures.isEmpty())
        return std::nullopt;
    const Core::Realtime::CapturedScreen composed = Core::Realtime::ScreenCapture::Compose(pictures);
    QImage bitmap(composed.Width, composed.Height, QImage::Format_RGB32);
    bitmap.setDotsPerMeterX(DotsPerMetre);
    bitmap.setDotsPerMeterY(DotsPerMetre);
    // The composed bytes are packed without padding, four per pixel: at a width of 1920 a row
    // takes 7680 bytes and row 2 starts at byte 15360. The destination goes through scanLine
    // because QImage decides its own row layout.
    const qsizetype row = qsizetype(composed.Width) * 4;
    for (int y = 0; y < composed.Height; ++y)
        std::memcpy(bitmap.scanLine(y), composed.Bgra.constData() + row * y, size_t(row));
    return bitmap;
}

QCoro::Task<void> ScreenViewerView::SaveCaptureAsync()
{
    // Taken before the dialog opens, so the file shows the screens as they were at the click and
    // not as they are once a name is chosen.
    const std::optional<QImage> bitmap = CaptureScreens();
    if (!bitmap) {
        ShowNotice(Text("NoImageToCapture"));
        co_return;
    }
    // The view can be destroyed while the dialog is open. The picture and the storage are locals
    // of the coroutine and outlive it, but notices need the view, hence the test after the wait.
    QPointer<ScreenViewerView> self(this);
    const ViewerStorage storage = StorageProvider();
    SaveFileRequest request;
    request.Title = Text("SaveCaptureTitle");
    request.SuggestedName = Core::Realtime::ScreenCapture::FileName(m_machineName, QDateTime::currentDateTime());
    request.DefaultExtension = QStringLiteral("png");
    request.TypeName = Text("PngImage");
    request.Patterns = { QStringLiteral("*.png") };
    request.StartFolder = storage.PicturesFolder();
    request.ConfirmOverwrite = true;
    const std::optional<QString> chosen = co_await storage.SaveFileAsync(std::move(request));
    if (!self || !chosen)
        co_return;

    QFile file(*chosen);
    QString failure;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        failure = file.errorString();
    } else {
        QImageWriter writer(&file, "png");
        if (!writer.write(*bitmap))
            failure = writer.errorString();
        // Closing flushes what is still buffered, so a full disk may show up only here. The
        // writer's own error is kept when there is one, as it came first.
        file.close();
        if (failure.isEmpty() && file.error() != QFileDevice::NoError)
            failure = file.errorString();
    }
    if (!failure.isEmpty()) {
        ShowNotice(Text("CaptureNotSaved", { failure }));
        co_return;
    }
    ShowNotice(Text("CaptureSaved", { QFileInfo(*chosen).fileName() }));
}

QCoro::Task<void> ScreenViewerView::CopyCaptureAsync()
{
    std::optional<QImage> bitmap;
    try {
        bitmap = CaptureScreens();
        if (!bitmap) {
            ShowNotice(Text("NoImageToCapture"));
            co_return;
        }
        // A view that has left its window gives up quietly: no copy and no notice.
        if (!window())
            co_return;
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            co_return;
        clipboard->setImage(*bitmap);
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so without this handler the next one would turn it
        // into a notice, which needs memory too.
        throw;
    } catch (const std::exception& error) {
        ShowNotice(Text("CaptureNotCopied", { QString::fromUtf8(error.what()) }));
        co_return;
    }
    ShowNotice(Text("CaptureCopied"));
}

namespace {

// The engine is not owned here. The guarded pointer turns null when the engine is destroyed, and
// ShowSaveDialog then reports that there is no dialog instead of using a dead engine.
QPointer<QQmlEngine>& DialogEngine()
{
    static QPointer<QQmlEngine> engine;
    return engine;
}

QCoro::Task<std::optional<QString>> ShowSaveDialog(QWindow* owner, SaveFileRequest request)
{
    QQmlEngine* engine = DialogEngine();
    if (!engine)
        throw InvalidOperation(QStringLiteral("No save dialog on this platform."));
    QQmlComponent component(engine);
    // onAccepted sets chosen before finished because the change of finished is what wakes the
    // coroutine, which then reads chosen. In the other order an accepted dialog could pass for a
    // cancelled one.
    component.setData(QByteArrayLiteral("import QtQuick\nimport QtQuick.Dialogs\n"
                                        "FileDialog {\n"
                                        "    property bool confirm: true\n"
                                        "    property bool finished: false\n"
                                        "    property bool chosen: false\n"
                                        "    fileMode: FileDialog.SaveFile\n"
                                        "    options: confirm ? 0 : FileDialog.DontConfirmOverwrite\n"
                                        "    onAccepted: { chosen = true; finished = true }\n"
                                        "    onRejected: finished = true\n"
                                        "}\n"),
        QUrl(QStringLiteral("qrc:/Ostrel/SaveFileDialog.qml")));
    std::unique_ptr<QObject> dialog(component.create());
    if (!dialog)
        throw InvalidOperation(QStringLiteral("save dialog: ") + component.errorString());
    dialog->setProperty("parentWindow", QVariant::fromValue(owner));
    dialog->setProperty("title", request.Title);
    const QString pattern = request.Patterns.join(QLatin1Char(' '));
    // A type name "Pictures" with the patterns *.png and *.jpg becomes the filter "Pictures (*.png
    // *.jpg)". Without a type name the bare patterns are the filter.
    dialog->setProperty("nameFilters",
        QStringList { request.TypeName.isEmpty() ? pattern
                                                 : request.TypeName + QStringLiteral(" (") + pattern + QLatin1Char(')') });
    dialog->setProperty("defaultSuffix", request.DefaultExtension);
    dialog->setProperty("confirm", request.ConfirmOverwrite);
    QString suggested = request.SuggestedName;
    if (request.StartFolder) {
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(*request.StartFolder));
        suggested = *request.StartFolder + QLatin1Char('/') + suggested;
    }
    dialog->setProperty("selectedFile", QUrl::fromLocalFile(suggested));

    // The dialog's own notification wakes the wait.
    Detail::Completion step;
    // The finished property is declared in the QML text, so its signal exists only in the run-time
    // meta-object and has to be found by name.
    const QMetaObject* meta = dialog->metaObject();
    QObject::connect(dialog.get(), meta->method(meta->indexOfSignal("finishedChanged()")), &step,
        step.metaObject()->method(step.metaObject()->indexOfSignal("completed()")));
    QMetaObject::invokeMethod(dialog.get(), "open");
    // A dialog whose implementation failed to load never answers.
    if (!dialog->property("visible").toBool())
        throw InvalidOperation(QStringLiteral("The save dialog did not open."));
    // The property is tested before each wait, so an answer given while "open" was still running
    // is not missed.
    while (!dialog->property("finished").toBool())
        co_await qCoro(&step, &Detail::Completion::completed);
    if (!dialog->property("chosen").toBool())
        co_return std::nullopt;
    const QUrl file = dialog->property("selectedFile").toUrl();
    // A choice that is not a local file ends like a cancelled dialog, as the caller writes through
    // a file path.
    if (!file.isLocalFile())
        co_return std::nullopt;
    co_return file.toLocalFile();
}

} // namespace

void ScreenViewerView::UseDialogEngine(QQmlEngine* engine)
{
    DialogEngine() = engine;
}

// The engine is looked up when a dialog is shown, not here, so the chooser may be handed out
// before UseDialogEngine is called.
SaveFileChooser ScreenViewerView::QuickSaveFileChooser()
{
    return ShowSaveDialog;
}

} // namespace Ostrel::App::Views
