#pragma once

#include "App/Ostrel.App/ViewModels/Files/FileCommanderViewModel.h"
#include "App/Ostrel.App/ViewModels/Files/FilePaneViewModel.h"
#include "App/Ostrel.App/Views/Files/PaneDragToken.h"
#include "contracts/Files/FileControl.h"

#include <QList>
#include <QMetaObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QDragMoveEvent;
class QDropEvent;
class QMimeData;

namespace Ostrel::App::Views {

// One pane of the file commander: FilePaneView.qml lays it out on this
// class, which keeps the list's selection (click, Ctrl, Shift), opens rows,
// goes up, tells the commander which pane is active, restores the selection
// after each listing and carries drags between the panes. UI thread only.
class FilePaneView : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(FilePaneViewBase)
    Q_PROPERTY(QObject* dataContext READ DataContext WRITE SetDataContext NOTIFY DataContextChanged)
    Q_PROPERTY(Ostrel::App::ViewModels::FilePaneViewModel* pane READ Pane NOTIFY DataContextChanged)
    // Bumped on every selection change; the rows' `selected` bindings read it.
    Q_PROPERTY(int selectionRevision READ SelectionRevision NOTIFY SelectionChanged)
public:
    // The drag format: its value is a random token of the drag under way,
    // the dragged entries stay in this process.
    static constexpr const char* PaneDragFormat = "tavrin-file-pane";

    struct PaneDrag {
        QPointer<ViewModels::FilePaneViewModel> Source;
        QList<Contracts::Files::FolderEntry> Entries;
    };

    explicit FilePaneView(QQuickItem* parent = nullptr);
    ~FilePaneView() override;

    QObject* DataContext() const { return m_dataContext; }
    void SetDataContext(QObject* context);
    ViewModels::FilePaneViewModel* Pane() const { return m_pane; }

    ViewModels::FileCommanderViewModel* Commander() const { return m_commander; }
    void SetCommander(ViewModels::FileCommanderViewModel* commander) { m_commander = commander; }

    QQuickItem* Entries() const { return m_entries; }
    // The entries of the selected rows in the order they were selected, ".."
    // left out.
    QList<Contracts::Files::FolderEntry> SelectedEntries() const;
    // The first selected row's entry; none for nothing or "..".
    std::optional<Contracts::Files::FolderEntry> CurrentEntry() const;
    // Selects the first row when none is, then puts the keyboard focus in
    // the list.
    void FocusList();
    // The selected rows' positions, in the order they were selected.
    QList<int> SelectedIndexes() const;
    void SelectOnly(int index);

    int SelectionRevision() const { return m_revision; }
    Q_INVOKABLE bool isSelected(int index) const;
    // A double click or Enter on a row.
    Q_INVOKABLE void openSelected();
    Q_INVOKABLE void goUp();
    Q_INVOKABLE void refresh();

    // The drag under way from a pane of this process, if any.
    static const std::optional<PaneDrag>& CurrentDrag();
    // What a drag of these data over this pane's row under `position` (in
    // the list's coordinates) does.
    Qt::DropAction DragEffect(const QMimeData* data, bool fromThisProcess, QPointF position, bool shift) const;
    // Handles a drop; false when it is not for this pane.
    bool Drop(const QMimeData* data, bool fromThisProcess, QPointF position, bool shift);

signals:
    void DataContextChanged();
    void SelectionChanged();

protected:
    void componentComplete() override;
    bool childMouseEventFilter(QQuickItem* item, QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void OnCurrentIndexChanged();

private:
    void Bind();
    void OnLoaded();
    void SelectAfterLoad();
    void Activate();
    void OnPressed(QPointF position, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void OnMoved(QPointF position, Qt::MouseButtons buttons);
    void OnReleased();
    void StartDrag();
    void Prune();
    int RowCount() const;
    int IndexAt(QPointF position) const;
    ViewModels::FileRowPtr RowAt(QPointF position) const;
    ViewModels::FileRowPtr RowAtIndex(int index) const;
    void SetSelection(QList<const ViewModels::FileRowViewModel*> rows, int current);

    QPointer<QObject> m_dataContext;
    QPointer<ViewModels::FilePaneViewModel> m_pane;
    QPointer<ViewModels::FileCommanderViewModel> m_commander;
    QPointer<QQuickItem> m_entries;
    QMetaObject::Connection m_loaded;
    QMetaObject::Connection m_rowConnections[3];
    QList<const ViewModels::FileRowViewModel*> m_selected;
    const ViewModels::FileRowViewModel* m_anchor = nullptr;
    int m_revision = 0;
    bool m_settingCurrent = false;
    // The left press that may become a drag, and where it was.
    bool m_candidate = false;
    QPointF m_pressPoint;
    // A plain press on a row already selected among others: the selection
    // narrows to it at the release, unless a drag started.
    const ViewModels::FileRowViewModel* m_narrowOnRelease = nullptr;
};

} // namespace Ostrel::App::Views
