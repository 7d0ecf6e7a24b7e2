/*
 * Keeps a file list's selection as pointers to row view models instead of indexes, so it holds
 * when rows move, and turns mouse, key and drop events into calls on the pane and commander view
 * models. Binding a new pane clears the selection, and each finished listing queues a new one.
 * Mouse events over the list are looked at before the list handles them and are passed on, while
 * drag and drop events come through an event filter on the list. A drag puts only a token in its
 * mime data; its source and entries sit in process-wide state that the pane under the pointer
 * reads until the drag ends.
 */
#include "FilePaneView.h"

#include "App/Ostrel.App/Themes/FileDropPaths.h"
#include "App/Ostrel.App/Views/Files/FileCommanderRules.h"
#include "common/PostToUi.h"
#include "common/Tasks.h"

#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QQuickWindow>

namespace Ostrel::App::Views {

using Contracts::Files::FolderEntry;
using ViewModels::FileCommanderViewModel;
using ViewModels::FilePaneViewModel;
using ViewModels::FileRowPtr;
using ViewModels::FileRowViewModel;

namespace {

// Shared by the panes of the process, because the pane that starts a drag and the one that checks
// the token may be different objects.
PaneDragToken& Tokens()
{
    static PaneDragToken tokens;
    return tokens;
}

// Filled by StartDrag and emptied when its drag loop returns; DragEffect and Drop read the source
// pane and the entries from here.
std::optional<FilePaneView::PaneDrag>& Drag()
{
    static std::optional<FilePaneView::PaneDrag> drag;
    return drag;
}

// Handlers that start work and forget it: failures end at the UI hook.
void Forget(QCoro::Task<void> task)
{
    FireAndForget(std::move(task));
}

} // namespace

FilePaneView::FilePaneView(QQuickItem* parent)
    : QQuickItem(parent)
{
    // Presses and moves on the list are seen here before the list acts on them.
    setFiltersChildMouseEvents(true);
    // As a focus scope the pane remembers its own focused child apart from the rest of the window.
    setFlag(ItemIsFocusScope);
}

FilePaneView::~FilePaneView()
{
    // Cut here, while the members the slots touch still exist; QObject drops connections by itself
    // only after they are destroyed.
    QObject::disconnect(m_loaded);
    for (QMetaObject::Connection& connection : m_rowConnections)
        QObject::disconnect(connection);
}

const std::optional<FilePaneView::PaneDrag>& FilePaneView::CurrentDrag()
{
    return Drag();
}

void FilePaneView::SetDataContext(QObject* context)
{
    if (m_dataContext == context)
        return;
    m_dataContext = context;
    // Binding comes before the signal, so QML that reads `pane` in answer to it gets the new view
    // model.
    Bind();
    emit DataContextChanged();
}

void FilePaneView::Bind()
{
    // Without this the previous pane's loads and row changes would go on acting on this view.
    QObject::disconnect(m_loaded);
    for (QMetaObject::Connection& connection : m_rowConnections)
        QObject::disconnect(connection);
    // A context of another type gives null here, and the view then behaves as a pane without rows.
    m_pane = qobject_cast<FilePaneViewModel*>(m_dataContext.data());
    // The selected pointers belong to the previous pane's rows, so they are dropped even when no
    // new pane follows; -1 also clears the list's current row.
    SetSelection({}, -1);
    if (!m_pane)
        return;
    m_loaded = connect(m_pane, &FilePaneViewModel::Loaded, this, &FilePaneView::OnLoaded);
    QAbstractItemModel* rows = m_pane->RowsModel();
    m_rowConnections[0] = connect(rows, &QAbstractItemModel::rowsRemoved, this, &FilePaneView::Prune);
    m_rowConnections[1] = connect(rows, &QAbstractItemModel::modelReset, this, &FilePaneView::Prune);
    // Moved rows keep their addresses, so the selection stands; the bump makes the rows ask
    // isSelected again with their new indexes.
    m_rowConnections[2] = connect(rows, &QAbstractItemModel::rowsMoved, this, [this] { ++m_revision; emit SelectionChanged(); });
}

void FilePaneView::componentComplete()
{
    QQuickItem::componentComplete();
    // The list is found by object name, and only at this point, because the QML children do not
    // exist yet in the constructor.
    m_entries = findChild<QQuickItem*>(QStringLiteral("Entries"));
    if (!m_entries)
        return;
    m_entries->setFlag(ItemAcceptsDrops);
    m_entries->installEventFilter(this);
    connect(m_entries, &QQuickItem::activeFocusChanged, this, [this](bool focused) {
        if (focused)
            Activate();
    });
    // Connected by name, since the list is known here only as a QQuickItem, which has no such
    // signal at compile time. This is why the receiver must stay a declared slot.
    connect(m_entries, SIGNAL(currentIndexChanged()), this, SLOT(OnCurrentIndexChanged()));
}

int FilePaneView::RowCount() const
{
    return m_pane ? static_cast<int>(m_pane->Rows()->Rows().size()) : 0;
}

// Gives null for an index outside the rows, including the -1 that IndexAt returns over empty
// space, so callers need to test only the pointer.
FileRowPtr FilePaneView::RowAtIndex(int index) const
{
    if (!m_pane || index < 0 || index >= RowCount())
        return nullptr;
    return m_pane->Rows()->At(index);
}

int FilePaneView::IndexAt(QPointF position) const
{
    if (!m_entries)
        return -1;
    auto* content = m_entries->property("contentItem").value<QQuickItem*>();
    if (!content)
        return -1;
    // The list's indexAt expects content coordinates, which include scrolling: with the list
    // scrolled down by 200, a point at y 30 maps to y 230.
    const QPointF at = m_entries->mapToItem(content, position);
    int index = -1;
    QMetaObject::invokeMethod(m_entries, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, at.x()), Q_ARG(qreal, at.y()));
    return index;
}

FileRowPtr FilePaneView::RowAt(QPointF position) const
{
    return RowAtIndex(IndexAt(position));
}

// The outer loop runs over the selection and the inner one over the rows, which gives selection
// order: with rows A, B, C and C selected before A, the result is 2, 0. A selected row that is no
// longer listed is skipped.
QList<int> FilePaneView::SelectedIndexes() const
{
    QList<int> indexes;
    if (!m_pane)
        return indexes;
    const auto& rows = m_pane->Rows()->Rows();
    for (const FileRowViewModel* selected : m_selected) {
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i].get() == selected) {
                indexes.append(i);
                break;
            }
        }
    }
    return indexes;
}

bool FilePaneView::isSelected(int index) const
{
    const FileRowPtr row = RowAtIndex(index);
    return row && m_selected.contains(row.get());
}

// Returns copies, so a drag that holds the entries does not depend on the rows staying in the
// list.
QList<FolderEntry> FilePaneView::SelectedEntries() const
{
    QList<FolderEntry> entries;
    for (int index : SelectedIndexes()) {
        const FileRowPtr row = RowAtIndex(index);
        if (row && row->Entry())
            entries.append(*row->Entry());
    }
    return entries;
}

std::optional<FolderEntry> FilePaneView::CurrentEntry() const
{
    const QList<int> indexes = SelectedIndexes();
    if (indexes.isEmpty())
        return std::nullopt;
    const FileRowPtr row = RowAtIndex(indexes.first());
    return row ? row->Entry() : std::nullopt;
}

// The single place that writes m_selected, and it signals on each call even if nothing changed.
// `current` is the list's current row: -1 clears it, and a lower value such as -2 leaves it where
// it is.
void FilePaneView::SetSelection(QList<const FileRowViewModel*> rows, int current)
{
    m_selected = std::move(rows);
    // The anchor is either null or one of the selected rows. A caller that wants a certain anchor
    // sets it before the call; one that is not in the new selection gives way to the first row.
    if (m_selected.isEmpty())
        m_anchor = nullptr;
    else if (!m_anchor || !m_selected.contains(m_anchor))
        m_anchor = m_selected.first();
    if (m_entries && current >= -1 && m_entries->property("currentIndex").toInt() != current) {
        // Writing the property fires OnCurrentIndexChanged at once, which would cut a range down
        // to its current row; the flag makes it return early.
        m_settingCurrent = true;
        m_entries->setProperty("currentIndex", current);
        m_settingCurrent = false;
    }
    ++m_revision;
    emit SelectionChanged();
}

// An index without a row empties the selection and clears the list's current row.
void FilePaneView::SelectOnly(int index)
{
    const FileRowPtr row = RowAtIndex(index);
    m_anchor = row.get();
    SetSelection(row ? QList<const FileRowViewModel*> { row.get() } : QList<const FileRowViewModel*> {}, row ? index : -1);
}

// Compares addresses only and does not look inside the selected pointers, because the rows behind
// them may already be gone.
void FilePaneView::Prune()
{
    if (!m_pane)
        return;
    QList<const FileRowViewModel*> kept;
    for (const FileRowViewModel* selected : m_selected) {
        for (const FileRowPtr& row : m_pane->Rows()->Rows()) {
            if (row.get() == selected) {
                kept.append(selected);
                break;
            }
        }
    }
    if (kept != m_selected)
        SetSelection(kept, -2);
    else {
        // The same rows are still selected, but their indexes may have shifted, so the bindings
        // have to run again.
        ++m_revision;
        emit SelectionChanged();
    }
}

void FilePaneView::OnCurrentIndexChanged()
{
    // Arrow keys move the current row: the selection follows it alone.
    if (m_settingCurrent || !m_entries)
        return;
    const int current = m_entries->property("currentIndex").toInt();
    const FileRowPtr row = RowAtIndex(current);
    // Skipped when this row is already the whole selection, which avoids a needless signal. The -2
    // below is enough because the list has already moved its current row.
    if (row && !(m_selected.size() == 1 && m_selected.first() == row.get())) {
        m_anchor = row.get();
        SetSelection({ row.get() }, -2);
    }
}

void FilePaneView::FocusList()
{
    if (!m_entries)
        return;
    if (m_selected.isEmpty() && RowCount() > 0)
        SelectOnly(0);
    // Gaining focus also fires the handler set in componentComplete, which makes this the
    // commander's active pane.
    m_entries->forceActiveFocus(Qt::TabFocusReason);
}

// Does nothing until a pane is bound and SetCommander has been called.
void FilePaneView::Activate()
{
    if (m_pane && m_commander)
        m_commander->Activate(m_pane);
}

void FilePaneView::OnLoaded()
{
    // After the list took the new rows.
    PostTo(this, [this] { SelectAfterLoad(); }, Qt::LowEventPriority);
}

void FilePaneView::SelectAfterLoad()
{
    // This runs from a posted call, so the pane may have gone since the listing ended.
    if (!m_pane)
        return;
    QList<PaneRowInfo> rows;
    for (const FileRowPtr& row : m_pane->Rows()->Rows())
        rows.append({ row->Name(), row->IsParent() });
    const int index = SelectionAfterLoad(rows, m_pane->SelectAfterLoad());
    SelectOnly(index);
    if (m_entries && index >= 0)
        QMetaObject::invokeMethod(m_entries, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 2 /* Contain */));
    // Only the active pane of the active window takes the focus, so a listing that ends in the
    // other pane does not pull the keyboard away.
    if (m_entries && m_pane->IsActive() && window() && window()->isActive())
        m_entries->forceActiveFocus(Qt::TabFocusReason);
}

void FilePaneView::openSelected()
{
    if (!m_pane)
        return;
    // With several rows selected, the one selected first is opened, which need not be the topmost.
    const QList<int> indexes = SelectedIndexes();
    Forget(m_pane->OpenAsync(indexes.isEmpty() ? nullptr : RowAtIndex(indexes.first())));
}

void FilePaneView::goUp()
{
    if (m_pane)
        Forget(m_pane->UpAsync());
}

void FilePaneView::refresh()
{
    if (m_pane)
        Forget(m_pane->LoadAsync(m_pane->Folder()));
}

void FilePaneView::keyPressEvent(QKeyEvent* event)
{
    // Keys the list's rows leave alone come up to the pane.
    if (event->key() == Qt::Key_Backspace && m_pane) {
        event->accept();
        goUp();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_pane) {
        event->accept();
        openSelected();
        return;
    }
    QQuickItem::keyPressEvent(event);
}

bool FilePaneView::childMouseEventFilter(QQuickItem* item, QEvent* event)
{
    // Events for children outside the list keep the default handling and do not touch the
    // selection.
    if (!m_entries || (item != m_entries && !m_entries->isAncestorOf(item)))
        return QQuickItem::childMouseEventFilter(item, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The event's local position is relative to whichever child received it, so the scene
        // position is mapped to the list instead.
        OnPressed(m_entries->mapFromScene(mouse->scenePosition()), mouse->button(), mouse->modifiers());
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        OnMoved(m_entries->mapFromScene(mouse->scenePosition()), mouse->buttons());
        break;
    }
    case QEvent::MouseButtonRelease:
        OnReleased();
        break;
    default:
        break;
    }
    // Never taken: the list still does its own with every event.
    return false;
}

void FilePaneView::OnPressed(QPointF position, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    // Any button makes the pane active, also over empty space; the selection below reacts only to
    // the left one.
    Activate();
    // Clears what an earlier press may have left behind if its release did not arrive here.
    m_candidate = false;
    m_narrowOnRelease = nullptr;
    if (button != Qt::LeftButton)
        return;
    const int index = IndexAt(position);
    const FileRowPtr row = RowAtIndex(index);
    if (!row) {
        // A plain press on empty space clears the selection, but one with Ctrl or Shift held keeps
        // it.
        if (!(modifiers & (Qt::ControlModifier | Qt::ShiftModifier)))
            SetSelection({}, -2);
        return;
    }
    // The parent row can be selected, but a press on it does not begin a drag.
    if (!row->IsParent()) {
        m_candidate = true;
        m_pressPoint = position;
    }
    if (modifiers & Qt::ShiftModifier) {
        // From the anchor to this row, in the list's order.
        const auto& rows = m_pane->Rows()->Rows();
        // If no row matches the anchor, the range starts and ends at the pressed row.
        int from = index;
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i].get() == m_anchor)
                from = i;
        }
        QList<const FileRowViewModel*> range;
        const int step = from <= index ? 1 : -1;
        // The end test sits inside the loop so that both ends are included in either direction.
        // With the anchor at 5 and a press on 2, the step is -1 and the rows are 5, 4, 3, 2; the
        // anchor stays selected and serves the next Shift press too.
        for (int i = from;; i += step) {
            range.append(rows[i].get());
            if (i == index)
                break;
        }
        // Ctrl together with Shift adds the range to the selection instead of replacing it.
        if (modifiers & Qt::ControlModifier) {
            for (const FileRowViewModel* kept : m_selected) {
                if (!range.contains(kept))
                    range.prepend(kept);
            }
        }
        SetSelection(range, index);
    } else if (modifiers & Qt::ControlModifier) {
        QList<const FileRowViewModel*> selected = m_selected;
        if (selected.contains(row.get()))
            selected.removeAll(row.get());
        else
            selected.append(row.get());
        // When the press took this row out of the selection, SetSelection hands the anchor to the
        // first row that is left.
        m_anchor = row.get();
        SetSelection(selected, index);
    } else if (m_selected.contains(row.get()) && m_selected.size() > 1) {
        // A drag of the whole selection may follow.
        m_narrowOnRelease = row.get();
        // The rows stay as they are and only the current row moves. If the list then sets the same
        // index itself, nothing changes and the selection is not cut down.
        SetSelection(m_selected, index);
    } else {
        SelectOnly(index);
    }
}

void FilePaneView::OnMoved(QPointF position, Qt::MouseButtons buttons)
{
    if (!m_candidate || !m_pane || !(buttons & Qt::LeftButton))
        return;
    if (!StartsPaneDrag(m_pressPoint, position))
        return;
    // Both are cleared before the drag, because StartDrag returns only when it is over and a
    // release after that must not narrow the selection.
    m_candidate = false;
    m_narrowOnRelease = nullptr;
    StartDrag();
}

void FilePaneView::OnReleased()
{
    m_candidate = false;
    if (const FileRowViewModel* row = m_narrowOnRelease) {
        m_narrowOnRelease = nullptr;
        m_anchor = row;
        // Passing the present index back keeps the current row in place while the selection
        // shrinks around it.
        const int current = m_entries ? m_entries->property("currentIndex").toInt() : -2;
        SetSelection({ row }, current);
    }
}

void FilePaneView::StartDrag()
{
    const QList<FolderEntry> entries = SelectedEntries();
    if (entries.isEmpty())
        return;
    auto* data = new QMimeData;
    // The token and the record below must both be in place before exec, since DragEffect and Drop
    // read them while it runs.
    data->setData(QString::fromLatin1(PaneDragFormat), Tokens().Begin());
    Drag() = PaneDrag { m_pane, entries };
    // exec runs an event loop in which this view, the drag's parent, may be destroyed together
    // with the drag; the pointer is then null and the deletion below is skipped.
    QPointer<QDrag> drag = new QDrag(this);
    drag->setMimeData(data);
    // The drop target does the work; the effect chosen is not needed here.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    Tokens().End();
    Drag().reset();
    if (drag)
        drag->deleteLater();
}

Qt::DropAction FilePaneView::DragEffect(const QMimeData* data, bool fromThisProcess, QPointF position, bool shift) const
{
    if (!m_pane || !data)
        return Qt::IgnoreAction;
    const bool available = m_pane->IsAvailable();
    const FileRowPtr row = RowAt(position);
    const std::optional<FolderEntry> entry = row ? row->Entry() : std::nullopt;
    PaneDropEffect effect = PaneDropEffect::None;
    if (data->hasFormat(QString::fromLatin1(PaneDragFormat))) {
        const auto& drag = Drag();
        // A pane drag needs a matching token, a record and a source pane that still exists.
        // Failing that it is refused, without trying it as a desktop drop.
        if (!Tokens().Matches(fromThisProcess, data->data(QString::fromLatin1(PaneDragFormat))) || !drag || !drag->Source)
            return Qt::IgnoreAction;
        effect = PaneDragEffect(available, drag->Source == m_pane, entry, drag->Entries, shift);
    } else {
        const bool localFiles = data->hasUrls() && Themes::FileDropPaths::AllLocal(data->urls());
        effect = DesktopDropEffect(available, m_pane->IsClient(), localFiles);
    }
    switch (effect) {
    case PaneDropEffect::Copy:
        return Qt::CopyAction;
    case PaneDropEffect::Move:
        return Qt::MoveAction;
    case PaneDropEffect::None:
        break;
    }
    return Qt::IgnoreAction;
}

bool FilePaneView::Drop(const QMimeData* data, bool fromThisProcess, QPointF position, bool shift)
{
    if (!m_pane || !m_pane->IsAvailable() || !m_commander || !data)
        return false;
    // The effect is worked out again here, since the row, the modifiers or the pane's state may
    // differ from the last move.
    if (DragEffect(data, fromThisProcess, position, shift) == Qt::IgnoreAction)
        return false;
    const FileRowPtr row = RowAt(position);
    const std::optional<QString> target = DropTargetFolder(row ? row->Entry() : std::nullopt);
    if (data->hasFormat(QString::fromLatin1(PaneDragFormat))) {
        // For this format DragEffect has just refused the case without a record, so there is one
        // to read. It is copied because StartDrag resets the record when the drag ends.
        const PaneDrag drag = *Drag();
        if (drag.Source == m_pane) {
            // Within one pane a drop needs a target folder; between panes a missing one is
            // replaced by this pane's own folder.
            if (!target)
                return false;
            Forget(m_commander->MoveWithinAsync(m_pane, drag.Entries, *target));
        } else {
            Forget(m_commander->CopyAsync(drag.Source, drag.Entries, target ? target : m_pane->Folder(), shift));
        }
        // True means that the work was started, not that it has finished or succeeded.
        return true;
    }
    const QStringList paths = Themes::FileDropPaths::LocalPaths(data->urls());
    if (paths.isEmpty())
        return false;
    Forget(m_commander->UploadAsync(paths, target ? target : m_pane->Folder()));
    return true;
}

bool FilePaneView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_entries)
        return QQuickItem::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Qt gives a source object only for drags that began in this application, so null marks a
        // drag from another program.
        const Qt::DropAction effect = DragEffect(drag->mimeData(), drag->source() != nullptr, drag->position(),
            drag->modifiers() & Qt::ShiftModifier);
        if (effect == Qt::IgnoreAction) {
            drag->setDropAction(Qt::IgnoreAction);
            // Entered all the same, so the moves over other rows come here.
            if (event->type() == QEvent::DragEnter)
                drag->accept();
            else
                drag->ignore();
        } else {
            drag->setDropAction(effect);
            drag->accept();
        }
        return true;
    }
    case QEvent::DragLeave:
        // There is nothing to undo, as each move works out its effect afresh.
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const bool done = Drop(drop->mimeData(), drop->source() != nullptr, drop->position(),
            drop->modifiers() & Qt::ShiftModifier);
        if (done)
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    default:
        break;
    }
    return QQuickItem::eventFilter(watched, event);
}

} // namespace Ostrel::App::Views
