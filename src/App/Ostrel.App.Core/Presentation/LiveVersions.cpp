/*
 * Numbers updates from one counter shared by all ids, so a single earlier reading of it can be
 * compared with any id's stamp.
 */
#include "App/Ostrel.App.Core/Presentation/LiveVersions.h"

namespace Ostrel::App::Core::Presentation {

void LiveVersions::Received(const QUuid& id)
{
    m_stamps.insert(id, ++m_current);
}

bool LiveVersions::HasNewer(const QUuid& id, int64_t sequence) const
{
    const auto found = m_stamps.constFind(id);
    return found != m_stamps.cend() && *found > sequence;
}

} // namespace Ostrel::App::Core::Presentation
