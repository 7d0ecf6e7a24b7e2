// The screen viewer's clipboard exchange: the technician's copies go to the
// customer when the technician comes back to the viewer; the customer's are
// only offered behind "Get the copy"; files travel over the session's file
// engine and land in a private folder of the viewer.
#include "ScreenViewerView.h"

#include "App/Ostrel.App.Core/UiThread/FileTransferEngineOnUi.h"
#include "App/Ostrel.App.Core/UiThread/ScreenViewerOnUi.h"
#include "App/Ostrel.App.Core/Viewer/ClientCopy.h"
#include "App/Ostrel.App.Core/Viewer/ClientCopyOffer.h"
#include "App/Ostrel.App/Views/Viewer/ClipboardFiles.h"
#include "App/Ostrel.App/Views/Viewer/ClipboardImages.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "App/Ostrel.App/Views/Viewer/ViewerParts.h"
#include "common/Tasks.h"
#include "common/Trace.h"
#include "contracts/Screen/ClipboardExchange.h"
#include "contracts/Screen/ClipboardFilesProtocol.h"
#include "contracts/Screen/ClipboardImageProtocol.h"
#include "localization/CurrentLanguage.h"
#include "localization/Plural.h"
#include "transport/Files/ClipboardFileBatches.h"
#include "transport/Files/FileTransfer.h"
#include "transport/Files/FileTransferEngine.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace Ostrel::App::Views {

using Core::Realtime::ClientCopy;
using Core::Realtime::ClientFilesCopy;
using Core::Realtime::ClientImageCopy;
using Core::Realtime::ClientTextCopy;

// Held through a shared pointer so that a coroutine reading the clipboard can keep its own
// reference and still set the flags after the view has gone.
struct ScreenViewerView::ClipboardState {
    explicit ClipboardState(const TimeSource* time)
        : offer(time)
        , leaf(QUuid::createUuid().toString(QUuid::Id128).left(12))
    {
    }

    Contracts::Screen::ClipboardExchange exchange;
    Core::Realtime::ClientCopyOffer offer;
    Transport::ClipboardFileBatches batches;
    // The first 12 hexadecimal digits of a random identifier, fixed for the life of this state. It
    // gives each view its own folder under the shared one.
    const QString leaf;
    // The full path once the folder was made.
    std::optional<QString> folder;
    // Files of the last announced batch that have not completed yet; no value when no batch is
    // awaited.
    std::optional<QSet<QUuid>> pendingOutgoing;
    // Hash of the last picture the session could not take, so that coming back to the viewer with
    // the same picture does not repeat the notice.
    std::optional<QString> refusedHash;
    // Incoming clipboard files accepted and not yet final, with their sizes.
    QHash<QUuid, qint64> incoming;
    // Set once the clipboard's first content has been recorded. Until then SendLocalClipboardAsync
    // sends nothing.
    bool remembered = false;
    // True while a send is under way. The send waits on clipboard reads, and focus can come back
    // in the meantime and start another.
    bool sending = false;
    std::unique_ptr<Core::FileTransferEngineOnUi> engineEvents;
    QList<QMetaObject::Connection> toolTipConnections;
};

namespace {

using ViewerParts::Text;

// Marks a file transfer as part of the clipboard exchange. Transfers with another destination are
// ignored by the handlers here.
const QString ClipboardDestination = QStringLiteral("clipboard");
const char* const FolderName = "Tavrin Presse-papiers";
const char* const SecretHint = "x-kde-passwordManagerHint";

// A view without a window gets no clipboard, so callers have one null test for both cases.
QClipboard* ClipboardOf(QWindow* window)
{
    return window ? QGuiApplication::clipboard() : nullptr;
}

// The clipboard's text; none for a copy of local files, whose URL list the
// toolkit would give as text too.
QString TextOf(const QClipboard* clipboard)
{
    const QMimeData* data = clipboard->mimeData();
    if (!data)
        return {};
    if (data->hasUrls())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                return {};
    return data->text();
}

// Password managers mark what they copy; such a copy stays here.
bool IsSecret(const QClipboard* clipboard)
{
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    // An absent hint gives empty data, which counts as not secret.
    return data && data->data(QString::fromLatin1(SecretHint)).trimmed() == "secret";
}

// One level of the private folder: made 0700 when missing, and refused
// unless it is a folder of this user's, not a link.
void MakePrivateLevel(const QString& path, bool tighten)
{
    const QByteArray name = QFile::encodeName(path);
    // Creation is tried first and an existing entry accepted afterwards, which leaves no gap
    // between a test and the creation. What the existing entry really is gets checked below.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(path.toStdString() + ": " + std::strerror(errno));
    struct stat status {};
    // lstat describes a link itself, so a link to a folder fails the folder test that follows.
    if (::lstat(name.constData(), &status) != 0)
        throw std::runtime_error(path.toStdString() + ": " + std::strerror(errno));
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
        throw std::runtime_error(path.toStdString() + ": not a folder of this user's");
    // Any right of group or others triggers the change: 0755 & 077 leaves 055, so the mode is set
    // to 0700, whereas 0700 & 077 is 0 and is left alone.
    if (tighten && (status.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0)
        throw std::runtime_error(path.toStdString() + ": " + std::strerror(errno));
}

QString CacheRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

// A name offered by the customer, reduced to one plain last name.
QString SafeName(const QString& offered)
{
    QString name = offered;
    // Backslashes count as separators too: "C:\Docs\a.txt" gives "a.txt". "Docs/" ends in an empty
    // part and so gets the fallback name.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1);
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        name = QStringLiteral("fichier");
    return name;
}

// The tooltip that a button with a hint carries, once made.
QObject* ToolTipOf(QQuickItem* button)
{
    return button ? button->findChild<QObject*>(QStringLiteral("ButtonToolTip")) : nullptr;
}

} // namespace

// Starts from a fresh state with nothing remembered, so RememberLocalClipboardAsync has to run
// before copies can go out.
void ScreenViewerView::WireClipboard()
{
    m_clipboard = std::make_shared<ClipboardState>(m_time);
    for (QQuickItem* button : { m_clientCopyButton.data(), m_floatingClientCopyButton.data() }) {
        if (!button)
            continue;
        QObject::connect(button, SIGNAL(clicked()), this, SLOT(OnClientCopyClicked()));
    }
}

void ScreenViewerView::OnClientCopyClicked()
{
    // sender() is valid only during the slot call, so the button is read here and passed to the
    // coroutine.
    auto* button = qobject_cast<QQuickItem*>(sender());
    FireAndForget(TakeClientCopyAsync(button), QStringLiteral("screen viewer"));
}

// Only computes the path, whether or not the folder exists. It must match what MakeClipboardFolder
// builds, because ClearClipboardFolder deletes whatever this returns.
QString ScreenViewerView::ClipboardFolder() const
{
    if (!m_clipboard)
        return {};
    return CacheRoot() + QStringLiteral("/Ostrel/") + QLatin1String(FolderName) + QLatin1Char('/') + m_clipboard->leaf;
}

// Outgoing

void ScreenViewerView::OnFocusItemChanged()
{
    // Focus entering one of the viewer's screens is the technician coming back.
    auto* surface = m_window ? qobject_cast<ScreenSurface*>(m_window->activeFocusItem()) : nullptr;
    if (surface && AllSurfaces().contains(surface))
        FireAndForget(SendLocalClipboardAsync(), QStringLiteral("screen viewer"));
}

// Records the clipboard's present content in the exchange without sending it. The kinds are tried
// in the same order as when sending: text, then picture, then files. An empty clipboard is
// recorded as empty text.
QCoro::Task<void> ScreenViewerView::RememberLocalClipboardAsync()
{
    if (!m_clipboard)
        co_return;
    const std::shared_ptr<ClipboardState> state = m_clipboard;
    try {
        if (QClipboard* clipboard = ClipboardOf(window())) {
            const QString text = TextOf(clipboard);
            std::optional<QByteArray> png;
            std::optional<ClipboardFileCopy> files;
            if (text.isEmpty())
                png = co_await ClipboardImages::ReadPngAsync(clipboard);
            if (text.isEmpty() && !png)
                files = co_await ClipboardFiles::ReadAsync(clipboard);
            if (png)
                state->exchange.RememberImage(*png);
            else if (files)
                state->exchange.RememberFiles(files->Paths);
            else
                state->exchange.Remember(text);
        }
    } catch (const std::bad_alloc&) {
        // Set on failure as well: a clipboard that could not be read once would otherwise block
        // sending for as long as this state lives.
        state->remembered = true;
        throw;
    } catch (const std::exception& error) {
        Trace(QStringLiteral("Presse-papiers illisible : "), error);
    }
    state->remembered = true;
}

// Sends the technician's copy if the input box is ticked and a session is there. Text, picture and
// files are handled in that order, and the first kind found is the one sent. A copy is remembered
// only after the session took it, so a failed send stays open to another try when focus returns.
QCoro::Task<void> ScreenViewerView::SendLocalClipboardAsync()
{
    if (!m_clipboard)
        co_return;
    const std::shared_ptr<ClipboardState> state = m_clipboard;
    QPointer<ScreenViewerView> self(this);
    const bool input = ViewerParts::Checked(m_inputBox);
    QClipboard* clipboard = ClipboardOf(window());
    if (!state->remembered || state->sending || !input || !m_session || !clipboard)
        co_return;
    // From here to the end there is no early return, because the flag has to be lowered again. A
    // session that ends during a wait is therefore reported by throwing.
    state->sending = true;
    try {
        Session* session = m_session.get();
        const bool secret = IsSecret(clipboard);
        const QString text = TextOf(clipboard);
        if (!text.isEmpty()) {
            // A secret copy is recorded as known but its content is not sent.
            if (secret) {
                state->exchange.Remember(text);
            } else if (const std::optional<QString> message = state->exchange.Prepare(text)) {
                if (session->ControlEnabled() && session->Peer() && session->SendClipboard(*message)) {
                    state->exchange.Remember(text);
                    ShowNotice(Text("ClipboardSent"));
                }
            }
        } else if (std::optional<QByteArray> png = co_await ClipboardImages::ReadPngAsync(clipboard)) {
            // The view is tested first, as m_session may not be read once it is gone. The saved
            // pointer serves for comparison and is used again only if the session is still the
            // current one.
            if (!self || m_session.get() != session)
                throw std::runtime_error("the viewer's session ended while the clipboard was read");
            if (secret) {
                state->exchange.RememberImage(*png);
            } else if (session->SupportsClipboardImages()) {
                // A picture may need several messages. It counts as sent only if the session
                // accepts the whole list.
                const std::optional<QStringList> chunks = state->exchange.PrepareImage(*png);
                if (chunks && session->SendClipboard(*chunks)) {
                    state->exchange.RememberImage(*png);
                    ShowNotice(Text("ClipboardImageSent"));
                }
            } else {
                // This session does not take pictures. The explanation is shown once per picture,
                // and a different picture shows it again.
                const QString hash = Contracts::Screen::ClipboardImageProtocol::Hash(*png).toUpper();
                if (state->refusedHash != hash) {
                    state->refusedHash = hash;
                    ShowNotice(Text("ClipboardImageElevated"));
                }
            }
        } else if (Transport::FileTransferEngine* engine = session->Files();
                   engine && session->SupportsClipboardFiles()) {
            // Files are read only when the session has a file engine and supports clipboard files.
            // Otherwise the copy is neither sent nor remembered.
            const std::optional<ClipboardFileCopy> copy = co_await ClipboardFiles::ReadAsync(clipboard);
            if (!self || m_session.get() != session)
                throw std::runtime_error("the viewer's session ended while the clipboard was read");
            if (copy && secret)
                state->exchange.RememberFiles(copy->Paths);
            else if (copy && state->exchange.PrepareFiles(copy->Paths))
                SendClipboardFiles(session, engine, *copy);
        }
    } catch (const std::bad_alloc&) {
        state->sending = false;
        throw;
    } catch (const std::exception& error) {
        Trace(QStringLiteral("Presse-papiers illisible : "), error);
    }
    state->sending = false;
}

// Offers each file to the engine under a new id, then announces all the ids in one message, which
// is what lets the other side treat them as one copy. Either both steps succeed or the offers are
// cancelled. It relies on m_clipboard being set, which its caller has checked.
void ScreenViewerView::SendClipboardFiles(Session* session, Transport::FileTransferEngine* engine,
    const ClipboardFileCopy& copy)
{
    ClipboardState& state = *m_clipboard;
    if (!copy.Shareable) {
        // Recorded like a copy that was sent, although nothing leaves, so that one oversized copy
        // is dealt with once.
        state.exchange.RememberFiles(copy.Paths);
        const QLocale locale = Localization::CurrentLanguage::FormattingCulture().Locale();
        ShowNotice(Text("ClipboardFilesTooLarge",
            { locale.toString(ClipboardFileCopy::MaxFiles), Localization::FileSize::Format(ClipboardFileCopy::MaxBytes) }));
        return;
    }
    QList<QUuid> ids;
    // Works on the list as it stands when called. An id is added only after its Send returned, so
    // if the third of five files fails, the first two are cancelled.
    const auto cancelOffered = [&] {
        for (const QUuid& id : ids)
            engine->Cancel(id);
    };
    try {
        for (const QString& path : copy.Paths) {
            const QUuid id = QUuid::createUuid();
            engine->Send(path, ClipboardDestination, std::nullopt, id, false);
            ids.append(id);
        }
    } catch (...) {
        // Offers already made would wait on the customer's side for ever.
        cancelOffered();
        throw;
    }
    const std::optional<QString> message = Contracts::Screen::ClipboardFilesProtocol::Format(ids);
    // If no message could be made, or the session may not or does not send it, control falls
    // through to the cancellation and the copy stays unremembered.
    if (message && session->ControlEnabled() && session->Peer() && session->SendClipboard(*message)) {
        state.exchange.RememberFiles(copy.Paths);
        // Replaces the set of an earlier batch. Files of that batch that complete later are no
        // longer found in it and raise no notice.
        state.pendingOutgoing = QSet<QUuid>(ids.begin(), ids.end());
        ShowNotice(Text("ClipboardFilesSending", { QString::number(ids.size()) }));
        return;
    }
    cancelOffered();
}

// Shows the final notice when the last file of the batch completes. With three ids, the first two
// completions leave two and then one, and the third empties the set. Since this is called for
// completed files only, a batch with a failed or cancelled file shows no such notice.
void ScreenViewerView::OnClipboardFileSent(Session* session, const QUuid& id)
{
    if (session != m_session.get() || !m_clipboard || !m_clipboard->pendingOutgoing)
        return;
    if (!m_clipboard->pendingOutgoing->remove(id) || !m_clipboard->pendingOutgoing->isEmpty())
        return;
    m_clipboard->pendingOutgoing.reset();
    ShowNotice(Text("ClipboardFilesReady"));
}

// Incoming files

void ScreenViewerView::WatchClipboardFiles(Session* session)
{
    Transport::FileTransferEngine* engine = session->Files();
    if (!engine || !m_clipboard || m_session.get() != session)
        return;
    // Replaces the wrapper of an earlier engine, and its connections go with it. The session
    // captured below lets the handlers recognise events that belong to a session no longer
    // current.
    m_clipboard->engineEvents = std::make_unique<Core::FileTransferEngineOnUi>(engine);
    using Core::FileTransferEngineOnUi;
    connect(m_clipboard->engineEvents.get(), &FileTransferEngineOnUi::Offered, this,
        [this, session](Transport::FileTransferEngine* from, const Transport::FileTransferPtr& transfer) {
            AcceptClipboardFile(session, from, transfer);
        });
    connect(m_clipboard->engineEvents.get(), &FileTransferEngineOnUi::Changed, this,
        [this, session](Transport::FileTransferEngine*, const Transport::FileTransferPtr& transfer) {
            OnClipboardFileChanged(session, transfer);
        });
}

// Transfers that are outgoing or have another destination are left alone. A clipboard transfer
// that gets past that first test is answered with either Reject or Accept, so the sender is not
// kept waiting.
void ScreenViewerView::AcceptClipboardFile(Session* session, Transport::FileTransferEngine* engine,
    const std::shared_ptr<Transport::FileTransfer>& transfer)
{
    if (!transfer || transfer->IsOutgoing() || transfer->Destination() != ClipboardDestination || !m_clipboard)
        return;
    ClipboardState& state = *m_clipboard;
    const Contracts::Texts::CodedText refusal(QString(), QStringLiteral("Presse-papiers non partagé."));
    qint64 inFlight = 0;
    for (const qint64 size : std::as_const(state.incoming))
        inFlight += size;
    // The limit is compared by subtraction so that a huge announced size cannot overflow a sum.
    // With a limit of 100 and 70 in flight, a file of 30 fits and one of 31 is refused.
    const bool room = state.incoming.size() < MaxClipboardFilesInFlight
        && transfer->Size() <= MaxClipboardBytesInFlight - inFlight;
    // The session is compared with the current one before it is used. Negative sizes need their
    // own test, as they would pass the room test above and lower the total once counted.
    if (session != m_session.get() || !session->ControlEnabled() || transfer->Size() < 0
        || transfer->Size() > ClipboardFileCopy::MaxBytes || !room) {
        engine->Reject(transfer->Id(), refusal);
        return;
    }
    QString folder;
    try {
        folder = MakeClipboardFolder();
    } catch (const std::exception& error) {
        Trace(QStringLiteral("Dossier du presse-papiers indisponible : "), error);
        // Unanswered, the customer's transfer would wait for ever.
        engine->Reject(transfer->Id(), refusal);
        return;
    }
    // Counted before the acceptance, so that a change reported while Accept runs already finds the
    // entry it may have to remove.
    state.incoming.insert(transfer->Id(), transfer->Size());
    engine->Accept(transfer->Id(), folder + QLatin1Char('/') + SafeName(transfer->Name()), false);
}

// Returns the folder made earlier as long as it still exists, and otherwise builds it again level
// by level. It throws when a level cannot be made or does not belong to this user, and the caller
// then refuses the file.
QString ScreenViewerView::MakeClipboardFolder()
{
    ClipboardState& state = *m_clipboard;
    if (state.folder && QFileInfo(*state.folder).isDir())
        return *state.folder;
    const QString root = CacheRoot();
    if (root.isEmpty())
        throw std::runtime_error("no cache folder");
    if (!QDir().mkpath(root))
        throw std::runtime_error(root.toStdString() + ": cannot be created");
    struct stat status {};
    // stat follows links here, unlike the levels below: a cache root that is a link is accepted as
    // long as its target is a folder of this user's.
    if (::stat(QFile::encodeName(root).constData(), &status) != 0 || !S_ISDIR(status.st_mode)
        || status.st_uid != ::getuid())
        throw std::runtime_error(root.toStdString() + ": not a folder of this user's");
    const QString console = root + QStringLiteral("/Ostrel");
    const QString shared = console + QLatin1Char('/') + QLatin1String(FolderName);
    const QString own = shared + QLatin1Char('/') + state.leaf;
    // The order goes from the outside in, since mkdir makes a single level. An existing first
    // level keeps its rights, while the two below it are closed to group and others.
    MakePrivateLevel(console, false);
    MakePrivateLevel(shared, true);
    MakePrivateLevel(own, true);
    state.folder = own;
    return own;
}

// Outgoing files only matter once completed, when they count towards the batch notice. Incoming
// ones free their room and may complete a copy to offer.
void ScreenViewerView::OnClipboardFileChanged(Session* session, const std::shared_ptr<Transport::FileTransfer>& transfer)
{
    if (!transfer || transfer->Destination() != ClipboardDestination || !m_clipboard)
        return;
    if (transfer->IsOutgoing()) {
        if (transfer->State() == Transport::FileTransferState::Completed)
            OnClipboardFileSent(session, transfer->Id());
        return;
    }
    // Any final state frees the room, so failed and cancelled files do not use up the limits of
    // AcceptClipboardFile.
    if (!transfer->IsActive())
        m_clipboard->incoming.remove(transfer->Id());
    // The files and the message that announces their ids can arrive in either order, so both this
    // call and Expect in SubscribeClipboard may yield the paths.
    if (std::optional<QStringList> paths = m_clipboard->batches.OnChanged(transfer.get()))
        OfferClientCopy(session, std::make_shared<ClientFilesCopy>(std::move(*paths)));
}

// The customer's copies

void ScreenViewerView::SubscribeClipboard()
{
    using Core::ScreenViewerOnUi;
    connect(m_sessionEvents.get(), &ScreenViewerOnUi::ClipboardReceived, this, [this](Session* from, const QString& text) {
        OfferClientCopy(from, std::make_shared<ClientTextCopy>(text));
    });
    connect(m_sessionEvents.get(), &ScreenViewerOnUi::ClipboardImageReceived, this,
        [this](Session* from, const QByteArray& png) { OfferClientCopy(from, std::make_shared<ClientImageCopy>(png)); });
    connect(m_sessionEvents.get(), &ScreenViewerOnUi::ClipboardFilesAnnounced, this,
        [this](Session* from, const QList<QUuid>& ids) {
            if (from != m_session.get() || !m_clipboard)
                return;
            // The announcement may come after its files are already here, in which case the copy
            // is offered at once.
            if (std::optional<QStringList> paths = m_clipboard->batches.Expect(ids))
                OfferClientCopy(from, std::make_shared<ClientFilesCopy>(std::move(*paths)));
        });
}

// Puts the customer's copy behind the buttons; the local clipboard is not touched until
// TakeClientCopyAsync runs. With the input box off the copy is refused, and files already received
// for it are deleted.
void ScreenViewerView::OfferClientCopy(Session* session, std::shared_ptr<const ClientCopy> copy)
{
    if (!m_clipboard || session != m_session.get() || !copy)
        return;
    if (!ViewerParts::Checked(m_inputBox)) {
        DropClientFiles(copy.get(), nullptr);
        return;
    }
    // Has to run before Offer, while the replaced copy is still the pending one. Files that also
    // belong to the new copy are spared.
    DropClientFiles(m_clipboard->offer.Pending().get(), copy.get());
    m_clipboard->offer.Offer(std::move(copy));
    UpdateClientCopy();
    ShowNotice(Text("ClientCopyOffered"));
}

// The pending copy's files are deleted first, because after Withdraw their paths could no longer
// be read from the offer.
void ScreenViewerView::WithdrawClientCopy()
{
    if (!m_clipboard)
        return;
    DropClientFiles(m_clipboard->offer.Pending().get(), nullptr);
    m_clipboard->offer.Withdraw();
    UpdateClientCopy();
}

// Run when a session is left behind: the offer goes, then the link to its file engine, then the
// count of files that engine was bringing in.
void ScreenViewerView::ForgetClipboardSession()
{
    WithdrawClientCopy();
    if (m_clipboard) {
        m_clipboard->engineEvents.reset();
        // The old engine's files will tell nothing more: they no longer count.
        m_clipboard->incoming.clear();
    }
}

// Deletes the files of a copy that is given up, except those the kept copy also lists. Either
// argument may be null, and a copy that holds no files is ignored.
void ScreenViewerView::DropClientFiles(const ClientCopy* gone, const ClientCopy* kept)
{
    const auto* files = dynamic_cast<const ClientFilesCopy*>(gone);
    if (!files || !m_clipboard || !m_clipboard->folder)
        return;
    const auto* next = dynamic_cast<const ClientFilesCopy*>(kept);
    // Both sides are compared in canonical form, so a link somewhere in the cache path does not
    // make the same folder look different.
    const QString inside = QDir(*m_clipboard->folder).canonicalPath() + QLatin1Char('/');
    for (const QString& path : files->Paths()) {
        if (next && next->Paths().contains(path))
            continue;
        const QFileInfo info(path);
        // Only a file of the folder itself, and the link, never its target.
        if (QFileInfo(info.absolutePath()).canonicalFilePath() + QLatin1Char('/') == inside
            && (info.isSymLink() || info.isFile()))
            QFile::remove(path);
    }
}

// Brings both buttons in line with the pending offer: visible with its description as tooltip, or
// hidden when there is none.
void ScreenViewerView::UpdateClientCopy()
{
    if (!m_clipboard)
        return;
    const std::shared_ptr<const ClientCopy>& pending = m_clipboard->offer.Pending();
    const QString tip = pending ? pending->Describe() : QString();
    // The old connections are cut first. Otherwise each update would add another one and a single
    // opening would be reported several times.
    for (const QMetaObject::Connection& connection : m_clipboard->toolTipConnections)
        disconnect(connection);
    m_clipboard->toolTipConnections.clear();
    for (QQuickItem* button : { m_clientCopyButton.data(), m_floatingClientCopyButton.data() }) {
        if (!button)
            continue;
        button->setVisible(pending != nullptr);
        button->setProperty("toolTip", tip);
        // Looked up after the text was set, since the tooltip may not exist sooner. Without one
        // there is nothing to connect.
        if (QObject* toolTip = ToolTipOf(button)) {
            m_clipboard->toolTipConnections.append(connect(toolTip, SIGNAL(openedChanged()), this, SLOT(OnClientCopyPreviewed())));
        }
    }
}

void ScreenViewerView::OnClientCopyPreviewed()
{
    QObject* toolTip = sender();
    // The signal is also raised on closing, and only an opening counts as having seen the copy.
    if (m_clipboard && toolTip && toolTip->property("opened").toBool())
        m_clipboard->offer.Previewed();
}

// Hands the pending copy to the local clipboard. If the offer changed since it was last previewed,
// nothing is placed: the technician is told, sees the new description and has to click again.
QCoro::Task<void> ScreenViewerView::TakeClientCopyAsync(QQuickItem* button)
{
    if (!m_clipboard)
        co_return;
    bool changed = false;
    const std::shared_ptr<const ClientCopy> copy = m_clipboard->offer.Take(changed);
    if (changed) {
        ShowNotice(Text("ClientCopyChanged"));
        if (QObject* toolTip = ToolTipOf(button)) {
            // Closed before being opened because opening a tooltip that is already open changes
            // nothing. The reopening raises openedChanged, which leads to OnClientCopyPreviewed
            // and records the new preview.
            QMetaObject::invokeMethod(toolTip, "close");
            QMetaObject::invokeMethod(toolTip, "open");
        }
        co_return;
    }
    // The local shared pointer keeps the copy alive during the waits below, whatever happens to
    // the offer meanwhile.
    if (copy) {
        UpdateClientCopy();
        if (const auto* text = dynamic_cast<const ClientTextCopy*>(copy.get()))
            co_await PlaceClientTextAsync(text->Text());
        else if (const auto* image = dynamic_cast<const ClientImageCopy*>(copy.get()))
            co_await PlaceClientImageAsync(image->Png());
        else if (const auto* files = dynamic_cast<const ClientFilesCopy*>(copy.get()))
            co_await PlaceClientFilesAsync(files->Paths());
    }
    FocusScreen();
}

QCoro::Task<void> ScreenViewerView::PlaceClientTextAsync(QString text)
{
    // Remembered before the write. Focus returns to a screen once the copy is placed, which can
    // start SendLocalClipboardAsync, and the customer's own text should then already be known.
    m_clipboard->exchange.Remember(text);
    try {
        QClipboard* clipboard = ClipboardOf(window());
        if (!clipboard)
            co_return;
        clipboard->setText(text);
        ShowNotice(Text("ClipboardReceived"));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        Trace(QStringLiteral("Presse-papiers non écrit : "), error);
    }
}

// The bytes are taken by value because a coroutine keeps its parameters in its own frame, where
// they stay valid across the wait.
QCoro::Task<void> ScreenViewerView::PlaceClientImageAsync(QByteArray png)
{
    m_clipboard->exchange.RememberImage(png);
    QPointer<ScreenViewerView> self(this);
    try {
        const bool written = co_await ClipboardImages::WritePngAsync(ClipboardOf(window()), png);
        if (written && self)
            ShowNotice(Text("ClipboardImageReceived"));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        Trace(QStringLiteral("Image du presse-papiers non écrite : "), error);
    }
}

QCoro::Task<void> ScreenViewerView::PlaceClientFilesAsync(QStringList paths)
{
    m_clipboard->exchange.RememberFiles(paths);
    QPointer<ScreenViewerView> self(this);
    try {
        // The view may be gone when the write ends, so the notice depends on both the result and
        // the guarded pointer.
        const bool written = co_await ClipboardFiles::WritePathsAsync(ClipboardOf(window()), paths);
        if (written && self)
            ShowNotice(Text("ClipboardFilesReceived"));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        Trace(QStringLiteral("Fichiers du presse-papiers non placés : "), error);
    }
}

// Deletes this view's own folder with all it holds and leaves the levels above in place, as other
// viewers may be using them.
void ScreenViewerView::ClearClipboardFolder()
{
    if (!m_clipboard)
        return;
    // Cut off first, so that no further file is accepted into the folder while it is being
    // removed.
    m_clipboard->engineEvents.reset();
    // The computed path is used instead of the stored one, so the removal does not depend on the
    // folder having been recorded.
    const QString folder = ClipboardFolder();
    struct stat status {};
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0)
        return;
    // A link in its place is removed, never followed.
    if (!S_ISDIR(status.st_mode)) {
        QFile::remove(folder);
        return;
    }
    // Links inside are removed as links.
    if (!QDir(folder).removeRecursively())
        Trace(QStringLiteral("Dossier du presse-papiers non vidé : ") + folder);
    // Forgotten so that the next incoming file has the folder made anew, with its checks.
    m_clipboard->folder.reset();
}

} // namespace Ostrel::App::Views
