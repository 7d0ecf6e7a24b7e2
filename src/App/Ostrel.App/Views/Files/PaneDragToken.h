#pragma once

#include <QByteArray>

namespace Ostrel::App::Views {

// The desktop offers a drag's formats to every program, so a pane drag
// carries only a random token; the dragged entries stay in memory. A drop is
// a pane drag only when it comes from this process with the current token.
class PaneDragToken {
public:
    // A new token for a drag starting now; the previous one no longer holds.
    QByteArray Begin();
    void End();
    // `fromThisProcess`: the drop event names a drag source of ours.
    bool Matches(bool fromThisProcess, const QByteArray& token) const;
    bool IsActive() const { return !m_current.isEmpty(); }

private:
    QByteArray m_current;
};

} // namespace Ostrel::App::Views
