#pragma once

#include "common/Errors.h"

#include <QList>

#include <functional>

namespace Ostrel::App::Core::Presentation {

// A change of the selected tab.
template <class Tab>
struct ScreenTabSelection {
    Tab* Previous = nullptr;
    Tab* Current = nullptr;

    bool operator==(const ScreenTabSelection&) const = default;
};

// The open screen tabs in opening order, with one selection. Tabs are held,
// not owned, and compare by identity. UI thread only.
template <class Tab>
class ScreenTabs {
public:
    using Handler = std::function<void(const ScreenTabSelection<Tab>&)>;

    const QList<Tab*>& Tabs() const { return m_tabs; }
    Tab* Selected() const { return m_selected; }

    // Raised once per change of Selected.
    void OnSelectionChanged(Handler handler) { m_handlers.append(std::move(handler)); }

    // Adds the tab when it is not open yet and selects it; true when it was added.
    bool Open(Tab* item)
    {
        Require(item);
        const bool added = !m_tabs.contains(item);
        if (added)
            m_tabs.append(item);
        Select(item);
        return added;
    }

    void Select(Tab* item)
    {
        Require(item);
        if (!m_tabs.contains(item) || m_selected == item)
            return;
        Change(item);
    }

    // Removes the tab; a closed selection passes to the tab that takes its
    // place, or to the new last tab. False when the tab was not open.
    bool Close(Tab* item)
    {
        Require(item);
        const qsizetype position = m_tabs.indexOf(item);
        if (position < 0)
            return false;
        m_tabs.removeAt(position);
        if (m_selected != item)
            return true;
        Change(m_tabs.isEmpty() ? nullptr : m_tabs[std::min(position, m_tabs.size() - 1)]);
        return true;
    }

private:
    static void Require(Tab* item)
    {
        if (!item)
            throw ArgumentError(QStringLiteral("item"));
    }

    void Change(Tab* current)
    {
        const ScreenTabSelection<Tab> selection{ m_selected, current };
        m_selected = current;
        // A handler may add handlers; it sees the list as it was.
        const QList<Handler> handlers = m_handlers;
        for (const Handler& handler : handlers)
            handler(selection);
    }

    QList<Tab*> m_tabs;
    Tab* m_selected = nullptr;
    QList<Handler> m_handlers;
};

} // namespace Ostrel::App::Core::Presentation
