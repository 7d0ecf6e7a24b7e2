#pragma once

#include <functional>

namespace Ostrel::App::Core::Presentation {

// Switches the microphone on at the start of a chat session at most once, and
// only after a view with the session's microphone switch has been shown.
class MicrophoneAtStart {
public:
    // The wish tells whether the microphone should start on; none answers false.
    explicit MicrophoneAtStart(std::function<bool()> wish = {});

    // How many views showing the microphone switch have appeared; the owner counts them.
    int ShownCount() const { return m_shownCount; }
    void SetShownCount(int count) { m_shownCount = count; }

    // True when the microphone is to be switched on now.
    bool TryApply();

private:
    std::function<bool()> m_wish;
    int m_shownCount = 0;
    bool m_pending = true;
};

} // namespace Ostrel::App::Core::Presentation
