/*
 * Makes and checks the token of the pane drag under way: four random 32-bit words from the system
 * generator, kept as 32 hex characters until the drag ends.
 */
#include "PaneDragToken.h"

#include <QRandomGenerator>

#include <array>

namespace Ostrel::App::Views {

QByteArray PaneDragToken::Begin()
{
    std::array<quint32, 4> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    m_current = QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words)).toHex();
    return m_current;
}

void PaneDragToken::End()
{
    m_current.clear();
}

bool PaneDragToken::Matches(bool fromThisProcess, const QByteArray& token) const
{
    // Without the empty check, empty data would match while no drag is running.
    return fromThisProcess && !m_current.isEmpty() && token == m_current;
}

} // namespace Ostrel::App::Views
