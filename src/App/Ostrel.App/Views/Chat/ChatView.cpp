/*
 * Ties a chat session to the draft box and message list that QML declares as children, found by
 * object name. The data context may be set before or after those children exist, so binding and
 * completion both bring the draft into the box and start following if they can. List signals are
 * followed while the view is in a window, each one asking for a scroll to the end. Draft edits go
 * from box to session and back, with the last accepted text and cursor kept so that an overlong
 * edit can be undone.
 */
#include "ChatView.h"

#include "common/PostToUi.h"

#include <QKeyEvent>
#include <QQuickWindow>

namespace Ostrel::App::Views {

using ViewModels::ChatSessionViewModel;

namespace {

ChatView::FilesOpener& DefaultOpener()
{
    // One opener shared by the whole process. Each view copies it when constructed, so a later
    // default does not reach views that already exist.
    static ChatView::FilesOpener opener;
    return opener;
}

} // namespace

ChatView::ChatView(QQuickItem* parent)
    : QQuickItem(parent)
    , m_opener(DefaultOpener())
{
}

ChatView::~ChatView()
{
    Unfollow();
}

void ChatView::SetDefaultFilesOpener(FilesOpener opener)
{
    DefaultOpener() = std::move(opener);
}

void ChatView::SetDataContext(QObject* context)
{
    if (m_dataContext == context)
        return;
    m_dataContext = context;
    Bind();
    emit DataContextChanged();
}

QQuickItem* ChatView::DraftBox() const
{
    return findChild<QQuickItem*>(QStringLiteral("DraftBox"));
}

QQuickItem* ChatView::Scroller() const
{
    return findChild<QQuickItem*>(QStringLiteral("Scroller"));
}

void ChatView::componentComplete()
{
    QQuickItem::componentComplete();
    m_draftBox = DraftBox();
    if (m_draftBox) {
        // Seen before the box's own key handling.
        m_draftBox->installEventFilter(this);
        connect(m_draftBox, SIGNAL(textChanged()), this, SLOT(OnDraftBoxText()));
        connect(m_draftBox, SIGNAL(cursorPositionChanged()), this, SLOT(OnDraftBoxCursor()));
        // The starting point to go back to if the very first edit is refused.
        m_keptText = m_draftBox->property("text").toString();
        m_keptCursor = m_draftBox->property("cursorPosition").toInt();
        // A chat bound before the box was found could not fill it, so its draft is brought in now.
        OnChatDraft();
    }
    // itemChange ignores scene changes until the component is complete, so the window entered
    // before that is picked up here.
    m_attached = window() != nullptr;
    if (m_attached && m_chat) {
        Follow();
        ScrollToEnd();
    }
}

void ChatView::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange || !isComponentComplete())
        return;
    m_attached = value.window != nullptr;
    if (m_attached) {
        Follow();
        if (m_chat)
            ScrollToEnd();
    } else {
        Unfollow();
    }
}

void ChatView::Bind()
{
    // Both sets of connections belong to the old chat and go before m_chat is replaced; otherwise
    // its rows and drafts would still drive this view.
    Unfollow();
    QObject::disconnect(m_draftConnection);
    m_chat = qobject_cast<ChatSessionViewModel*>(m_dataContext.data());
    if (!m_chat)
        return;
    m_draftConnection = connect(m_chat, &ChatSessionViewModel::DraftChanged, this, &ChatView::OnChatDraft);
    OnChatDraft();
    if (m_attached) {
        Follow();
        ScrollToEnd();
    }
}

void ChatView::Follow()
{
    // Never twice: a view attached again follows once.
    Unfollow();
    if (!m_chat)
        return;
    QAbstractItemModel* items = m_chat->ItemsModel();
    const auto scroll = [this] { ScrollToEnd(); };
    m_itemsConnections[0] = connect(items, &QAbstractItemModel::rowsInserted, this, scroll);
    m_itemsConnections[1] = connect(items, &QAbstractItemModel::rowsRemoved, this, scroll);
    m_itemsConnections[2] = connect(items, &QAbstractItemModel::modelReset, this, scroll);
    m_itemsConnections[3] = connect(items, &QAbstractItemModel::rowsMoved, this, scroll);
}

void ChatView::Unfollow()
{
    for (QMetaObject::Connection& connection : m_itemsConnections) {
        QObject::disconnect(connection);
        connection = {};
    }
}

void ChatView::ScrollToEnd(int attempts)
{
    // After the rows are laid out: the list's heights are known by then.
    PostTo(this, [this, attempts] {
        QQuickItem* scroller = Scroller();
        if (!scroller)
            return;
        QMetaObject::invokeMethod(scroller, "positionViewAtEnd");
        // Rows that wrap once placed change the list's height estimate: try
        // again a few times until the end stays the end.
        const qreal end = scroller->property("originY").toReal() + scroller->property("contentHeight").toReal()
            + scroller->property("bottomMargin").toReal() - scroller->height();
        // With origin 0, content height 1000, bottom margin 10 and view height 400 the end is 610:
        // a contentY of 580 tries again, 609.5 is close enough. The default of 4 allows at most
        // four positionings, so a list whose height never settles cannot keep this going.
        if (attempts > 1 && scroller->property("contentY").toReal() < end - 1)
            ScrollToEnd(attempts - 1);
    }, Qt::LowEventPriority);
}

bool ChatView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_draftBox && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Shift+Enter passes on to the box's own handling.
        if (enter && !(key->modifiers() & Qt::ShiftModifier)) {
            key->accept();
            if (m_chat) {
                ViewModels::AsyncRelayCommand* send = m_chat->SendCommand();
                if (send->CanExecute(QVariant()))
                    send->Execute(QVariant());
            }
            // Taken even when there is no chat or the command cannot run, so a plain Enter does
            // not reach the box as a line break.
            return true;
        }
    }
    return QQuickItem::eventFilter(watched, event);
}

void ChatView::OnDraftBoxText()
{
    if (m_restoring || !m_draftBox)
        return;
    const QString text = m_draftBox->property("text").toString();
    // The size counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // uses up two.
    if (text.size() > ChatSessionViewModel::MaxMessageLength) {
        // Refused whole, typed or pasted: the text and cursor stay as they were.
        m_restoring = true;
        m_draftBox->setProperty("text", m_keptText);
        const int cursor = std::min<int>(m_keptCursor, int(m_keptText.size()));
        m_draftBox->setProperty("cursorPosition", cursor);
        m_restoring = false;
        // The box moves its cursor past the refused insertion once this
        // returns; put it back after that.
        PostTo(this, [this, cursor] {
            // By the time this runs the text may have been changed again, and then the old cursor
            // no longer fits.
            if (m_draftBox && m_draftBox->property("text").toString() == m_keptText) {
                m_draftBox->setProperty("cursorPosition", cursor);
                m_keptCursor = cursor;
            }
        });
        return;
    }
    m_keptText = text;
    m_keptCursor = m_draftBox->property("cursorPosition").toInt();
    // The comparison here and the one in OnChatDraft end the round trip between box and session:
    // whichever side is told second finds equal text and sets nothing.
    if (m_chat && m_chat->Draft() != text)
        m_chat->SetDraft(text);
}

void ChatView::OnDraftBoxCursor()
{
    if (m_restoring || !m_draftBox)
        return;
    // A move without an edit. The box moves its cursor before it reports
    // the new text, so the document's own length tells an edit under way.
    if (m_draftBox->property("length").toInt() == m_keptText.size())
        m_keptCursor = m_draftBox->property("cursorPosition").toInt();
}

void ChatView::OnChatDraft()
{
    if (!m_draftBox)
        return;
    const QString draft = m_chat ? m_chat->Draft() : QString();
    // Writing equal text again could move the user's cursor while typing.
    if (m_draftBox->property("text").toString() != draft)
        m_draftBox->setProperty("text", draft);
}

void ChatView::openFiles()
{
    // Does nothing without a chat or an opener; the window passed on may be null.
    if (m_chat && m_opener)
        m_opener(m_chat, window());
}

} // namespace Ostrel::App::Views
