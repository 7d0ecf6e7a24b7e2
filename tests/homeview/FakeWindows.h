#pragma once

// Windows and viewers that write what is asked of them into one log, as
// "<name> <call>", in the order asked. A window closes as a real one does:
// Close raises Closed once. The test owns them all.
#include "App/Ostrel.App/Views/Home/HomeWindows.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace HomeViewTest {

using namespace Ostrel::App::Views;

struct CallLog {
    QStringList Lines;
    void Add(const QString& name, const QString& call) { Lines << name + u' ' + call; }
    // The lines so far, forgotten.
    QStringList Take() { return std::exchange(Lines, {}); }
};

template <class Base> class FakeWindowOf : public Base {
public:
    FakeWindowOf(CallLog& log, QString name)
        : m_log(log)
        , m_name(std::move(name))
    {
    }
    const QString& Name() const { return m_name; }
    bool IsClosed() const { return m_closed; }

    void Show() override { m_log.Add(m_name, QStringLiteral("show")); }
    void RestoreAndRaise() override { m_log.Add(m_name, QStringLiteral("restore-raise")); }
    void Raise() override { m_log.Add(m_name, QStringLiteral("raise")); }
    void Close() override
    {
        m_log.Add(m_name, QStringLiteral("close"));
        CloseByUser();
    }
    // The technician's close: Closed once, nothing logged.
    void CloseByUser()
    {
        if (m_closed)
            return;
        m_closed = true;
        emit this->Closed();
    }

protected:
    CallLog& m_log;
    QString m_name;
    bool m_closed = false;
};

using FakeWindow = FakeWindowOf<IHomeWindow>;

class FakeViewer final : public IScreenViewer {
public:
    FakeViewer(CallLog& log, QString name)
        : m_log(log)
        , m_name(std::move(name))
    {
    }
    const QString& Name() const { return m_name; }
    IHomeWindow* Host() const override { return m_host; }
    void SetHost(IHomeWindow* host) { m_host = host; }
    // What ShowChat answers.
    bool ChatShows = true;

    // Its own window closes with it; either way the session stops.
    void Close() override
    {
        m_log.Add(m_name, QStringLiteral("close"));
        if (auto* own = dynamic_cast<FakeWindow*>(m_host.data()))
            own->CloseByUser();
        Stop();
    }
    void Reconnect() override { m_log.Add(m_name, QStringLiteral("reconnect")); }
    bool ShowChat() override
    {
        m_log.Add(m_name, QStringLiteral("show-chat"));
        return ChatShows;
    }
    void ShowNotice(const QString& text) override { m_log.Add(m_name, QStringLiteral("notice ") + text); }
    // The session stopped, whoever stopped it.
    void Stop() { emit Closed(); }

private:
    CallLog& m_log;
    QString m_name;
    QPointer<IHomeWindow> m_host;
};

class FakeTabs final : public FakeWindowOf<IScreenTabs> {
public:
    using FakeWindowOf::FakeWindowOf;
    void Add(IScreenViewer* viewer) override
    {
        auto* fake = static_cast<FakeViewer*>(viewer);
        fake->SetHost(this);
        m_log.Add(m_name, QStringLiteral("add ") + fake->Name());
    }
    void Present(IScreenViewer* viewer) override
    {
        m_log.Add(m_name, QStringLiteral("present ") + static_cast<FakeViewer*>(viewer)->Name());
    }
};

class FakeChat final : public FakeWindowOf<IChatWindow> {
public:
    using FakeWindowOf::FakeWindowOf;
    void Watch() override { m_log.Add(m_name, QStringLiteral("watch")); }
};

} // namespace HomeViewTest
