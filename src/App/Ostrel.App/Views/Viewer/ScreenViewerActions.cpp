// The screen viewer's actions on the customer's computer: restart after a
// confirmation, Ctrl+Alt+Del, the clipboard typed as keystrokes and the
// computer information window.
#include "ScreenViewerView.h"

#include "App/Ostrel.App/Views/Support/ComputerInfoWindow.h"
#include "App/Ostrel.App/Views/Viewer/RemoteInput.h"
#include "App/Ostrel.App/Views/Viewer/ViewerParts.h"
#include "common/Tasks.h"
#include "common/Trace.h"
#include "contracts/Screen/InputProtocol.h"
#include "localization/CompositeFormat.h"
#include "localization/CurrentLanguage.h"
#include "localization/Plural.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>

#include <new>

namespace Ostrel::App::Views {

namespace {

using ViewerParts::Text;
using ViewerParts::SetEnabled;

// The default reader. An empty clipboard gives nullopt just like a missing window or clipboard, so
// the paste code has a single "no text" case to handle.
std::optional<QString> SystemClipboardText(QWindow* window)
{
    QClipboard* clipboard = window ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard)
        return std::nullopt;
    const QString text = clipboard->text();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// One reader for all views, built on first use. It is returned by reference because
// SetClipboardReader assigns through it.
ScreenViewerView::ClipboardReader& Reader()
{
    static ScreenViewerView::ClipboardReader reader = SystemClipboardText;
    return reader;
}

} // namespace

void ScreenViewerView::SetClipboardReader(ClipboardReader reader)
{
    // An empty function puts the system clipboard back, so PreparePasteAsync never calls an empty
    // reader.
    Reader() = reader ? std::move(reader) : ClipboardReader(SystemClipboardText);
}

void ScreenViewerView::WireActions()
{
    // Connected by name at run time, since triggered() comes from the QML type and QQuickItem does
    // not declare it.
    if (m_menuSecureAttention)
        connect(m_menuSecureAttention, SIGNAL(triggered()), this, SLOT(OnSecureAttentionClicked()));
    if (m_keyPasteText)
        connect(m_keyPasteText, SIGNAL(triggered()), this, SLOT(OnPasteClicked()));
}

void ScreenViewerView::OnRestartConfirmClicked()
{
    FireAndForget(ConfirmRestartAsync(), QStringLiteral("screen viewer"));
}

void ScreenViewerView::OnSecureAttentionClicked()
{
    FireAndForget(SendSecureAttentionAsync(), QStringLiteral("screen viewer"));
}

void ScreenViewerView::OnPasteClicked()
{
    PastePrepared();
}

void ScreenViewerView::OnComputerInfoClicked()
{
    ShowComputerInfo();
}

// The confirm button stays disabled from the click until a refusal or a traced failure. After an
// accepted request it is not enabled again here.
QCoro::Task<void> ScreenViewerView::ConfirmRestartAsync()
{
    if (!m_restart)
        co_return;
    SetEnabled(m_restartConfirmButton, false);
    if (m_restartError)
        m_restartError->setVisible(false);
    // The view can be destroyed while the answer is awaited, and this guard lives in the
    // coroutine's frame. No member may be touched after the await until it has been checked.
    const QPointer<ScreenViewerView> self(this);
    std::optional<ViewModels::RestartAnswer> answer;
    try {
        answer = co_await m_restart();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& failure) {
        Trace(QStringLiteral("Redémarrage non demandé : "), failure);
    } catch (...) {
        Trace(QStringLiteral("Redémarrage non demandé : erreur inconnue"));
    }
    if (!self)
        co_return;
    if (answer && answer->Requested) {
        if (QObject* flyout = findChild<QObject*>(QStringLiteral("RestartConfirmation")))
            QMetaObject::invokeMethod(flyout, "close");
        // The coming loss of the link shows the restarting text, without a countdown.
        m_restartingComputer = true;
        ShowNotice(answer->Message);
        co_return;
    }
    // Refused, or failed with an exception. In the second case answer is still empty, so the
    // message is empty too: the error line stays hidden and only the button comes back.
    SetEnabled(m_restartConfirmButton, true);
    const QString message = answer ? answer->Message : QString();
    if (m_restartError) {
        m_restartError->setProperty("text", message);
        m_restartError->setVisible(!message.isEmpty());
    }
}

QCoro::Task<void> ScreenViewerView::SendSecureAttentionAsync()
{
    return RunNoticeActionAsync(m_secureAttention, m_menuSecureAttention, Text("SendingSecureAttention"),
        QStringLiteral("Ctrl+Alt+Suppr non envoyé"));
}

// The parameters are taken by value on purpose. SendSecureAttentionAsync returns the task without
// awaiting it, so its temporary texts are gone while this still runs, and references to them would
// dangle.
QCoro::Task<void> ScreenViewerView::RunNoticeActionAsync(NoticeAction action, QPointer<QQuickItem> item, QString busy,
    QString failure)
{
    if (!action)
        co_return;
    // Disabled while it runs, so one click asks once.
    SetEnabled(item, false);
    ShowNotice(busy);
    const QPointer<ScreenViewerView> self(this);
    QString notice;
    try {
        notice = co_await action();
    } catch (const std::bad_alloc&) {
        // The item is enabled again before the rethrow, because the code at the end is skipped on
        // this path.
        if (self)
            SetEnabled(item, true);
        throw;
    } catch (const std::exception& error) {
        Trace(failure + QStringLiteral(" : "), error);
    } catch (...) {
        Trace(failure + QStringLiteral(" : erreur inconnue"));
    }
    if (!self)
        co_return;
    // Replaces the busy text. After a traced failure the notice is still empty and is passed on as
    // such.
    ShowNotice(notice);
    SetEnabled(item, true);
}

// Reads the clipboard and lets the paste entry say what would be sent, or why nothing can be. The
// text kept here is what PastePrepared sends later. Nothing is awaited; co_return alone makes this
// a coroutine.
QCoro::Task<void> ScreenViewerView::PreparePasteAsync()
{
    // Dropped before the read, so a failing reader cannot leave the text of an earlier call ready
    // to send.
    m_pasteText.reset();
    SetEnabled(m_keyPasteText, false);
    std::optional<QString> text;
    try {
        text = Reader()(window());
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& failure) {
        Trace(QStringLiteral("Presse-papiers illisible : "), failure);
    } catch (...) {
        Trace(QStringLiteral("Presse-papiers illisible : erreur inconnue"));
    }
    // Counted in UTF-16 units, so a character outside the basic plane, such as an emoji, counts as
    // two. A text of exactly the limit is accepted; one unit more is too long.
    const qsizetype length = text ? text->size() : 0;
    const qsizetype limit = Contracts::Screen::InputProtocol::MaxTextLength;
    const bool input = m_inputBox && m_inputBox->property("checked").toBool();
    QString header;
    bool enabled = false;
    // Input being off is tested first, so it is the reason given even when the text is also
    // missing or too long.
    if (!input) {
        header = Text("PasteNeedsInput");
    } else if (length > limit) {
        const QString count = Localization::CurrentLanguage::FormattingCulture().FormatInteger(limit);
        header = Localization::CompositeFormat(Text("PasteTooLong"), { count }).value_or(Text("PasteTooLong"));
    } else if (length >= 1) {
        header = Localization::Plural::Format(length, Text("PasteCharactersOne"), Text("PasteCharactersOther"));
        enabled = true;
    } else {
        header = Text("PasteNoText");
    }
    if (m_keyPasteText) {
        m_keyPasteText->setProperty("text", header);
        m_keyPasteText->setEnabled(enabled);
    }
    // Kept only with the entry enabled. What is sent is therefore the text whose length was shown,
    // even if the clipboard has changed since.
    if (enabled)
        m_pasteText = std::move(text);
    co_return;
}

// False when no text was prepared, there is no input or the send is refused; the focus then stays
// where it is. The prepared text is kept after a send, until the next PreparePasteAsync.
bool ScreenViewerView::PastePrepared()
{
    if (!m_pasteText || !m_input || !m_input->SendText(*m_pasteText))
        return false;
    FocusScreen();
    return true;
}

void ScreenViewerView::ShowComputerInfo()
{
    if (!m_computerInfo)
        return;
    // One information window per view: a second request brings the open one forward. It is
    // restored first, as raising does not undo minimizing.
    if (m_computerInfoWindow) {
        QWindow& open = *m_computerInfoWindow;
        if (open.windowStates() & Qt::WindowMinimized)
            open.showNormal();
        open.raise();
        open.requestActivate();
        return;
    }
    QQmlEngine* engine = qmlEngine(this);
    if (!engine)
        return;
    std::unique_ptr<Views::ComputerInfoWindow> made = Views::ComputerInfoWindow::Create(*engine, nullptr, m_computerInfo);
    if (!made)
        return;
    // Ownership passes from the unique_ptr to the QObject parent set next. The cast selects
    // QObject::setParent, because QWindow's own setParent would embed the window in another one.
    Views::ComputerInfoWindow* window = made.release();
    // Goes with the view at the latest.
    static_cast<QObject*>(window)->setParent(this);
    // The comparison keeps a window that closes late from clearing the pointer to a newer one.
    // Deletion is deferred because the window is still emitting Closed at this point.
    connect(window, &Views::ComputerInfoWindow::Closed, this, [this, window] {
        if (m_computerInfoWindow == window)
            m_computerInfoWindow = nullptr;
        window->deleteLater();
    });
    m_computerInfoWindow = window;
    ShowOwned(window);
}

} // namespace Ostrel::App::Views
