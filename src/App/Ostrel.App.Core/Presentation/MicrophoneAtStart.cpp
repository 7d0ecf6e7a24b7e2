/*
 * Gives out the microphone wish once.
 */
#include "App/Ostrel.App.Core/Presentation/MicrophoneAtStart.h"

namespace Ostrel::App::Core::Presentation {

MicrophoneAtStart::MicrophoneAtStart(std::function<bool()> wish)
    : m_wish(wish ? std::move(wish) : [] { return false; })
{
}

bool MicrophoneAtStart::TryApply()
{
    // A call before any view is shown leaves the attempt pending for a later call.
    if (!m_pending || m_shownCount == 0)
        return false;
    // Used up even when the wish answers false.
    m_pending = false;
    return m_wish();
}

} // namespace Ostrel::App::Core::Presentation
