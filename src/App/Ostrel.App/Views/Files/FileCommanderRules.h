#pragma once

#include "App/Ostrel.App.Core/Files/ConflictAnswer.h"
#include "contracts/Files/FileControl.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <optional>
#include <utility>

namespace Ostrel::App::Views {

// The decisions of the file panes and the commander window, kept apart from
// the controls so they are tested without pixels.

enum class PaneDropEffect { None, Copy, Move };

// What a pane needs to know of one of its rows.
struct PaneRowInfo {
    QString Name;
    bool IsParent = false;
};

// A left press on a row turns into a drag once the pointer went this far in
// either axis; a press on ".." never does.
inline constexpr double PaneDragDistance = 6.0;
bool StartsPaneDrag(QPointF press, QPointF now);

// The effect of a drag of pane entries over a pane: within its own pane a
// move onto a folder row that is not itself dragged; from the other pane a
// copy, or a move while Shift is held.
PaneDropEffect PaneDragEffect(bool available, bool fromThisPane, const std::optional<Contracts::Files::FolderEntry>& row,
    const QList<Contracts::Files::FolderEntry>& dragged, bool shift);
// Files from the desktop are uploaded to the customer's pane only.
PaneDropEffect DesktopDropEffect(bool available, bool isClientPane, bool hasLocalFiles);

// The folder a drop lands in: the folder row under the pointer, else none
// (the caller then takes the folder the pane shows).
std::optional<QString> DropTargetFolder(const std::optional<Contracts::Files::FolderEntry>& row);

// The row selected after a listing: the first non-".." row of that name
// (any case), else the first row, else none (-1).
int SelectionAfterLoad(const QList<PaneRowInfo>& rows, const std::optional<QString>& selectAfterLoad);

// The part of a name prompt's text selected when it opens, as (start,
// length): up to its last dot when that dot is not the first character,
// else the whole text.
std::pair<int, int> NamePreselection(const QString& text);

// The conflict dialog's buttons in order: Replace, Keep both, Skip, Stop the
// copy; any other index is a cancel, which never holds for the rest.
Core::Files::ConflictAnswer ConflictAnswerFor(int index, bool forAll);

} // namespace Ostrel::App::Views
