/*
 * Runs one two-pane file window per request, with its dialogs and its closing. Open finds the
 * window in a static registry or has Create make one, where Build creates the view model and wires
 * its questions back to the window before the markup binds. Keys start view model coroutines,
 * whose questions pass through ShowDialogAsync and the dialog queue one at a time. A close with
 * copies running asks first; OnClosed then releases the waiting questions, disposes the view model
 * and schedules the window's own deletion, so callers do not own the pointer they get.
 */
#include "FileCommanderWindow.h"

#include "FileCommanderRules.h"
#include "FilePaneView.h"

#include "App/Ostrel.App/Themes/BrandIcon.h"
#include "App/Ostrel.App/ViewModels/Files/ConflictQuestionTexts.h"
#include "common/Errors.h"
#include "common/PostToUi.h"
#include "common/Tasks.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>

#include <utility>

namespace Ostrel::App::Views {

using Core::Files::ConflictAnswer;
using Core::Files::FileConflict;
using ViewModels::ChatSessionViewModel;
using ViewModels::FileCommanderOptions;
using ViewModels::FileCommanderViewModel;
using ViewModels::CommanderQuestionTexts;

namespace {

// Holds weak pointers, so an entry whose window was deleted reads as null. Open adds entries;
// CloseFor and OnClosed remove them.
QHash<QUuid, QPointer<FileCommanderWindow>>& WindowsByRequest()
{
    static QHash<QUuid, QPointer<FileCommanderWindow>> windows;
    return windows;
}

// Fallback for Open when the owner has no engine. It turns null when the engine is destroyed, and
// Open then throws.
QPointer<QQmlEngine>& DefaultEngine()
{
    static QPointer<QQmlEngine> engine;
    return engine;
}

FileCommanderWindow::OptionsFactory& Factory()
{
    static FileCommanderWindow::OptionsFactory factory;
    return factory;
}

} // namespace

QUrl FileCommanderWindow::FileUrl()
{
    return QUrl(QStringLiteral("qrc:/Ostrel/App/Views/Files/FileCommanderWindow.qml"));
}

void FileCommanderWindow::SetEngine(QQmlEngine* engine)
{
    DefaultEngine() = engine;
}

// Affects only windows created afterwards, as Create calls the factory once per window; with no
// factory set, default options are used.
void FileCommanderWindow::SetOptionsFactory(OptionsFactory factory)
{
    Factory() = std::move(factory);
}

FileCommanderWindow* FileCommanderWindow::For(const QUuid& requestId)
{
    return WindowsByRequest().value(requestId);
}

// Builds and places the window without showing or registering it, which Open does. Returns null
// when the markup fails or its root is another type.
FileCommanderWindow* FileCommanderWindow::Create(QQmlEngine& engine, ChatSessionViewModel* chat, QWindow* owner)
{
    if (!chat)
        throw ArgumentError(QStringLiteral("chat"));
    QQmlComponent component(&engine, FileUrl());
    std::unique_ptr<QObject> made(component.beginCreate(engine.rootContext()));
    auto* window = qobject_cast<FileCommanderWindow*>(made.get());
    // The view model is in place before the markup's bindings read it.
    if (window)
        window->Build(chat, Factory() ? Factory()() : FileCommanderOptions {});
    if (made)
        component.completeCreate();
    if (!window) {
        qWarning("FileCommanderWindow: %s", qPrintable(component.errorString()));
        return nullptr;
    }
    made.release();
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    // The panes come from the markup, so they can get their commander only after completeCreate
    // and not in Build.
    for (FilePaneView* pane : { window->LocalPane(), window->ClientPane() }) {
        if (pane)
            pane->SetCommander(window->Commander());
    }
    // Centres on the owner, else on the screen's available area. With an owner of 1000x800 at (0,
    // 0), QRect puts the centre at (499, 399), so a 600x400 window lands at (199, 199).
    const QRect area = owner ? owner->geometry() : (window->screen() ? window->screen()->availableGeometry() : QRect());
    if (area.isValid())
        window->setPosition(area.center() - QPoint(window->width() / 2, window->height() / 2));
    if (owner)
        window->setTransientParent(owner);
    return window;
}

FileCommanderWindow* FileCommanderWindow::Open(ChatSessionViewModel* chat, QWindow* owner)
{
    if (!chat)
        throw ArgumentError(QStringLiteral("chat"));
    if (FileCommanderWindow* open = For(chat->RequestId())) {
        // Clears only the minimised bit, so a maximised window comes back maximised.
        if (open->windowStates() & Qt::WindowMinimized)
            open->setWindowStates(open->windowStates() & ~Qt::WindowMinimized);
        open->raise();
        // A window manager may refuse.
        open->requestActivate();
        return open;
    }
    QQmlEngine* engine = owner ? qmlEngine(owner) : nullptr;
    if (!engine)
        engine = DefaultEngine();
    if (!engine)
        throw InvalidOperation(QStringLiteral("No engine for the file commander."));
    FileCommanderWindow* window = Create(*engine, chat, owner);
    if (!window)
        return nullptr;
    WindowsByRequest().insert(chat->RequestId(), window);
    window->show();
    window->requestActivate();
    return window;
}

void FileCommanderWindow::CloseFor(const QUuid& requestId)
{
    // The entry goes first, so an Open during the close makes a new window instead of raising this
    // one.
    const QPointer<FileCommanderWindow> window = WindowsByRequest().take(requestId);
    if (!window)
        return;
    // Lets the close pass OnClosing without the question about running copies.
    window->m_closeConfirmed = true;
    window->close();
}

void FileCommanderWindow::CloseAll()
{
    // A copy of the keys, because CloseFor changes the hash during the loop.
    const QList<QUuid> requests = WindowsByRequest().keys();
    for (const QUuid& request : requests) {
        // Fetched before CloseFor removes the entry. The guarded pointer is null if the window is
        // already deleted, and deleting null does nothing.
        const QPointer<FileCommanderWindow> window = WindowsByRequest().value(request);
        CloseFor(request);
        delete window.data();
    }
}

FileCommanderWindow::FileCommanderWindow(QWindow* parent)
    : QQuickWindow(parent)
{
    setIcon(Themes::BrandIcon());
    // Keys reach the window here before any item.
    installEventFilter(this);
}

FileCommanderWindow::~FileCommanderWindow()
{
    // A window deleted without an accepted Close event still has to release its waiting questions
    // and dispose the view model.
    if (!m_closed)
        OnClosed();
    // The markup goes before the view model it reads.
    if (contentItem()) {
        const QList<QQuickItem*> items = contentItem()->childItems();
        for (QQuickItem* item : items)
            delete item;
    }
    m_commander.reset();
}

void FileCommanderWindow::Build(ChatSessionViewModel* chat, FileCommanderOptions options)
{
    m_requestId = chat->RequestId();
    m_commander = std::make_unique<FileCommanderViewModel>(chat, std::move(options));
    // Each callback checks this guarded pointer and answers as a cancel when the window is gone:
    // no name, no confirmation, or index -1, which maps to Cancel.
    const QPointer<FileCommanderWindow> self(this);
    m_commander->SetAskName([self](QString title, QString initial) -> QCoro::Task<std::optional<QString>> {
        if (!self)
            co_return std::nullopt;
        co_return co_await self->AskNameAsync(std::move(title), std::move(initial));
    });
    m_commander->SetConfirm([self](QString question, QString label) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        co_return co_await self->ConfirmAsync(std::move(question), std::move(label));
    });
    m_commander->SetResolveConflict([self](FileConflict conflict) -> QCoro::Task<ConflictAnswer> {
        if (!self)
            co_return ConflictAnswerFor(-1, false);
        co_return co_await self->ResolveConflictAsync(std::move(conflict));
    });
    emit CommanderChanged();
}

namespace {

// Items that views and repeaters make have no object parent in the tree:
// the search goes down the visual children.
QQuickItem* FindItem(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = FindItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

QQuickItem* FileCommanderWindow::Part(const char* name) const
{
    return FindItem(contentItem(), QString::fromLatin1(name));
}

FilePaneView* FileCommanderWindow::LocalPane() const
{
    return qobject_cast<FilePaneView*>(Part("LocalPane"));
}

FilePaneView* FileCommanderWindow::ClientPane() const
{
    return qobject_cast<FilePaneView*>(Part("ClientPane"));
}

FilePaneView* FileCommanderWindow::ActivePane() const
{
    if (m_commander && m_commander->Client()->IsActive())
        return ClientPane();
    return LocalPane();
}

QString FileCommanderWindow::Describe(int64_t size, const std::optional<QDateTime>& modified)
{
    return ViewModels::DescribeFile(size, modified);
}

// Actions

void FileCommanderWindow::rename()
{
    // Renaming takes the one current entry, while copying, moving and deleting take the whole
    // selection.
    if (m_commander && ActivePane())
        FireAndForget(m_commander->RenameAsync(ActivePane()->CurrentEntry()));
}

void FileCommanderWindow::copy()
{
    if (m_commander && ActivePane())
        FireAndForget(m_commander->CopyAsync(ActivePane()->SelectedEntries(), false));
}

void FileCommanderWindow::move()
{
    if (m_commander && ActivePane())
        FireAndForget(m_commander->CopyAsync(ActivePane()->SelectedEntries(), true));
}

void FileCommanderWindow::createFolder()
{
    if (m_commander)
        FireAndForget(m_commander->CreateFolderAsync());
}

void FileCommanderWindow::deleteSelected()
{
    if (m_commander && ActivePane())
        FireAndForget(m_commander->DeleteAsync(ActivePane()->SelectedEntries()));
}

bool FileCommanderWindow::OnKeyDown(QKeyEvent* key)
{
    if (!m_commander)
        return false;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // While a dialog shows, the file keys below do nothing; keys other than Escape and Enter
    // return false and go on to the dialog's own items.
    if (m_dialogShown) {
        if (key->key() == Qt::Key_Escape) {
            m_dialogs.CompleteWithCancel();
            return true;
        }
        if (enter) {
            // ShowDialog set this index: 0 for names and confirmations, 1 for conflicts, where
            // Enter therefore keeps both files.
            m_dialogs.Complete(m_defaultIndex);
            return true;
        }
        return false;
    }
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // The switch comes first because ActivePane reads which side is active.
        m_commander->Activate(m_commander->Other());
        if (FilePaneView* pane = ActivePane())
            pane->FocusList();
        return true;
    case Qt::Key_F2:
        rename();
        return true;
    case Qt::Key_F5:
        copy();
        return true;
    case Qt::Key_F6:
        move();
        return true;
    case Qt::Key_F7:
        createFolder();
        return true;
    case Qt::Key_Delete:
    case Qt::Key_F8:
        deleteSelected();
        return true;
    default:
        return false;
    }
}

bool FileCommanderWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::KeyPress && OnKeyDown(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QQuickWindow::eventFilter(watched, event);
}

bool FileCommanderWindow::event(QEvent* event)
{
    if (event->type() == QEvent::Show && !m_started && m_commander) {
        m_started = true;
        const QPointer<FileCommanderWindow> self(this);
        // Posted so that the show event finishes first. The window may be gone by the time this
        // runs, hence the checks.
        PostTo(this, [self] {
            if (!self || !self->m_commander)
                return;
            if (FilePaneView* local = self->LocalPane())
                local->FocusList();
            FireAndForget(self->m_commander->StartAsync());
        });
    }
    if (event->type() == QEvent::Close) {
        auto* close = static_cast<QCloseEvent*>(event);
        OnClosing(close);
        // A refused close stops here and does not reach the base handler.
        if (!close->isAccepted())
            return true;
        const bool handled = QQuickWindow::event(event);
        // The base handler may refuse too, so acceptance is read again; m_closed keeps OnClosed
        // from running twice.
        if (close->isAccepted() && !m_closed)
            OnClosed();
        return handled;
    }
    return QQuickWindow::event(event);
}

void FileCommanderWindow::OnClosing(QCloseEvent* event)
{
    if (m_closeConfirmed || !m_commander || !m_commander->HasRunningJobs()) {
        event->accept();
        return;
    }
    event->ignore();
    // Another close attempt while the question is showing or queued does not ask again.
    if (!m_asking)
        FireAndForget(AskToCloseAsync());
}

QCoro::Task<void> FileCommanderWindow::AskToCloseAsync()
{
    const QPointer<FileCommanderWindow> self(this);
    m_asking = true;
    const bool stop = co_await ConfirmAsync(CommanderQuestionTexts::CloseWithCopiesQuestion(), CommanderQuestionTexts::StopCopies());
    // The window may be deleted while the question waits, so no member is touched before this
    // check.
    if (!self)
        co_return;
    m_asking = false;
    if (!stop || m_closed)
        co_return;
    if (m_commander)
        m_commander->CancelAll();
    // Without this flag the close() below would end in OnClosing asking again if cancelled jobs
    // still count as running.
    m_closeConfirmed = true;
    close();
}

void FileCommanderWindow::OnClosed()
{
    // Set first: HideDialog below reads it and leaves the focus alone, and the destructor sees
    // that the cleanup has run.
    m_closed = true;
    auto& windows = WindowsByRequest();
    // After CloseFor the request may already have a newer window, so the entry is erased only when
    // it is this one.
    if (const auto entry = windows.constFind(m_requestId); entry != windows.cend() && entry.value() == this)
        windows.erase(entry);
    // The question showing and every one queued or asked later answers its
    // cancel at once: a copy waiting on one holds its direction's lock.
    m_dialogs.Close();
    // The closed queue skips its hide callback, so the dialog is reset here.
    if (m_dialogShown)
        HideDialog();
    if (m_commander)
        m_commander->Dispose();
    emit Closed();
    // Deferred because the Close event may still be in progress on this object.
    deleteLater();
}

// Dialogs

void FileCommanderWindow::answer(int index)
{
    m_dialogs.Complete(index);
}

void FileCommanderWindow::ShowDialog(const QString& title, const std::optional<QString>& text,
    const std::optional<QString>& input, bool showForAll, const QStringList& buttons, int defaultIndex)
{
    // Remembered before the dialog takes the focus, so that HideDialog can give it back.
    QQuickItem* focused = activeFocusItem();
    m_focusBefore = focused;
    m_defaultIndex = defaultIndex;
    setProperty("dialogTitle", title);
    setProperty("dialogText", text.value_or(QString()));
    setProperty("dialogHasText", text.has_value());
    setProperty("dialogHasInput", input.has_value());
    setProperty("dialogHasForAll", showForAll);
    setProperty("dialogDefault", defaultIndex);
    setProperty("dialogButtons", buttons);
    // Cleared so that a tick from an earlier conflict does not carry over.
    if (QQuickItem* forAll = Part("DialogForAll"))
        forAll->setProperty("checked", false);
    QQuickItem* box = Part("DialogInput");
    if (box)
        box->setProperty("text", input.value_or(QString()));
    m_dialogShown = true;
    emit DialogShownChanged();
    if (input && box) {
        box->forceActiveFocus(Qt::OtherFocusReason);
        const auto [start, length] = NamePreselection(*input);
        // The second argument is an end position, not a length: "report.txt" gives {0, 6} and
        // select(0, 6), which leaves the extension out.
        QMetaObject::invokeMethod(box, "select", Q_ARG(int, start), Q_ARG(int, start + length));
    } else if (QQuickItem* button = Part(qPrintable(QStringLiteral("DialogButton%1").arg(defaultIndex)))) {
        button->forceActiveFocus(Qt::OtherFocusReason);
    }
}

void FileCommanderWindow::HideDialog()
{
    m_dialogShown = false;
    emit DialogShownChanged();
    setProperty("dialogButtons", QStringList());
    if (m_focusBefore && !m_closed)
        m_focusBefore->forceActiveFocus(Qt::OtherFocusReason);
    m_focusBefore = nullptr;
}

QCoro::Task<FileCommanderWindow::DialogAnswer> FileCommanderWindow::ShowDialogAsync(QString title,
    std::optional<QString> text, std::optional<QString> input, bool showForAll, QStringList buttons, int defaultIndex)
{
    const QPointer<FileCommanderWindow> self(this);
    // Cancel must be the last button: two buttons give 1, four give 3, and closing the window
    // answers with that index.
    const int cancelIndex = static_cast<int>(buttons.size()) - 1;
    // Shared by the hide callback, which fills in the text and the tick, and this coroutine, which
    // adds the index. It stays valid when the window goes.
    auto answer = std::make_shared<DialogAnswer>();
    std::function<void()> show = [self, title, text, input, showForAll, buttons, defaultIndex] {
        if (self)
            self->ShowDialog(title, text, input, showForAll, buttons, defaultIndex);
    };
    std::function<void(int)> hide = [self, answer, hasInput = input.has_value()](int) {
        if (!self)
            return;
        if (QQuickItem* box = self->Part("DialogInput"); box && hasInput)
            answer->Text = box->property("text").toString();
        // Read before HideDialog, since the tick counts only while its box is visible.
        if (QQuickItem* forAll = self->Part("DialogForAll"))
            answer->ForAll = forAll->isVisible() && forAll->property("checkState").toInt() == Qt::Checked;
        self->HideDialog();
    };
    const int index = co_await m_dialogs.AskAsync(cancelIndex, std::move(show), std::move(hide));
    // Only locals are used from here, as the window may have been deleted during the wait. If the
    // queue closed before hide ran, Text and ForAll were left unfilled.
    answer->Index = index;
    co_return *answer;
}

QCoro::Task<std::optional<QString>> FileCommanderWindow::AskNameAsync(QString title, QString initial)
{
    QStringList buttons = CommanderQuestionTexts::NameButtons();
    std::optional<QString> input = initial;
    const DialogAnswer answer = co_await ShowDialogAsync(std::move(title), std::nullopt, std::move(input), false, std::move(buttons), 0);
    // Cancelling gives no value, while confirming a blank box gives an empty string after
    // trimming.
    if (answer.Index != 0)
        co_return std::nullopt;
    co_return answer.Text.value_or(QString()).trimmed();
}

QCoro::Task<bool> FileCommanderWindow::ConfirmAsync(QString question, QString confirmLabel)
{
    // The confirming label comes first and Cancel last, so 0 means yes and closing the window
    // answers 1, which is no.
    QStringList buttons { std::move(confirmLabel), CommanderQuestionTexts::Cancel() };
    const DialogAnswer answer = co_await ShowDialogAsync(std::move(question), std::nullopt, std::nullopt, false, std::move(buttons), 0);
    co_return answer.Index == 0;
}

QCoro::Task<ConflictAnswer> FileCommanderWindow::ResolveConflictAsync(FileConflict conflict)
{
    const ViewModels::ConflictDialogTexts texts = ViewModels::ConflictTexts(conflict);
    // The button order must match ConflictAnswerFor: index 1 with the box ticked becomes KeepBoth
    // for the rest, and index 3 a cancel that drops the tick.
    QStringList buttons = CommanderQuestionTexts::ConflictButtons();
    std::optional<QString> text = texts.Text;
    const DialogAnswer answer = co_await ShowDialogAsync(texts.Title, std::move(text), std::nullopt, true, std::move(buttons), 1);
    co_return ConflictAnswerFor(answer.Index, answer.ForAll);
}

} // namespace Ostrel::App::Views
