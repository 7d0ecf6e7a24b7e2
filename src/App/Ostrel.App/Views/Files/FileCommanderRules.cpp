/*
 * Pure functions that turn pointer positions, rows and button indexes into drag effects,
 * selections and conflict answers. They keep no state, so a result depends on the arguments alone.
 */
#include "FileCommanderRules.h"

#include <cmath>

namespace Ostrel::App::Views {

using Contracts::Files::FolderEntry;
using Core::Files::ConflictAnswer;
using Core::Files::ConflictChoice;

bool StartsPaneDrag(QPointF press, QPointF now)
{
    // Each axis is tested alone: a move of (5, 5) is no drag although it is about 7 long, while
    // (6, 0) is one.
    return std::abs(now.x() - press.x()) >= PaneDragDistance || std::abs(now.y() - press.y()) >= PaneDragDistance;
}

PaneDropEffect PaneDragEffect(bool available, bool fromThisPane, const std::optional<FolderEntry>& row,
    const QList<FolderEntry>& dragged, bool shift)
{
    if (!available)
        return PaneDropEffect::None;
    if (!fromThisPane)
        return shift ? PaneDropEffect::Move : PaneDropEffect::Copy;
    if (!row || row->IsFile)
        return PaneDropEffect::None;
    // A folder among the dragged entries cannot receive them. Shift plays no part within one pane.
    for (const FolderEntry& entry : dragged) {
        if (entry.Path == row->Path)
            return PaneDropEffect::None;
    }
    return PaneDropEffect::Move;
}

PaneDropEffect DesktopDropEffect(bool available, bool isClientPane, bool hasLocalFiles)
{
    return available && isClientPane && hasLocalFiles ? PaneDropEffect::Copy : PaneDropEffect::None;
}

std::optional<QString> DropTargetFolder(const std::optional<FolderEntry>& row)
{
    if (row && !row->IsFile)
        return row->Path;
    return std::nullopt;
}

int SelectionAfterLoad(const QList<PaneRowInfo>& rows, const std::optional<QString>& selectAfterLoad)
{
    if (selectAfterLoad) {
        for (int i = 0; i < rows.size(); ++i) {
            if (!rows[i].IsParent && rows[i].Name.compare(*selectAfterLoad, Qt::CaseInsensitive) == 0)
                return i;
        }
    }
    // Row 0 may be the parent row, which the name search skips.
    return rows.isEmpty() ? -1 : 0;
}

std::pair<int, int> NamePreselection(const QString& text)
{
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    // "report.tar.gz" gives {0, 10}; ".env" has its dot at 0 and gives {0, 4}.
    if (dot > 0)
        return {0, static_cast<int>(dot)};
    return {0, static_cast<int>(text.size())};
}

ConflictAnswer ConflictAnswerFor(int index, bool forAll)
{
    switch (index) {
    case 0:
        return {ConflictChoice::Replace, forAll};
    case 1:
        return {ConflictChoice::KeepBoth, forAll};
    case 2:
        return {ConflictChoice::Skip, forAll};
    default:
        // Index 3, the last button, and -1, used when the window is gone, both land here.
        return {ConflictChoice::Cancel, false};
    }
}

} // namespace Ostrel::App::Views
