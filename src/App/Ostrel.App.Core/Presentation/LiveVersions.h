#pragma once

#include <QHash>
#include <QUuid>

#include <cstdint>

namespace Ostrel::App::Core::Presentation {

// Sequence stamps of live updates, so that a full reload that was asked for
// before an update arrived does not undo it: read Current before asking,
// and apply a listed entity only when HasNewer(id, that value) is false.
class LiveVersions {
public:
    // Stamps the id with the next sequence number.
    void Received(const QUuid& id);
    // The last number handed out; 0 before the first stamp.
    int64_t Current() const { return m_current; }
    bool HasNewer(const QUuid& id, int64_t sequence) const;

private:
    int64_t m_current = 0;
    QHash<QUuid, int64_t> m_stamps;
};

} // namespace Ostrel::App::Core::Presentation
