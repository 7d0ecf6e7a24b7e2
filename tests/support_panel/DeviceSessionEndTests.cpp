// Ending the device sessions as the console closes: all at once, a guest's by
// leaving it, giving up after the limit with one trace line.
#include "PanelFixture.h"


namespace SupportPanelTest {

namespace {

// Checks that closing the panel's device sessions sends every DELETE together and stops waiting at
// a given limit. The fixture template adds Bob's account and a Qt message handler that collects
// the log lines into a global list, which the tests compare after the end has run. EndThreeHeld
// makes the server hold the DELETE calls, so the end stays pending until the limit expires. The
// same scenario runs on the manual clock and on the system clock.
QStringList g_trace;
QtMessageHandler g_previous = nullptr;

// Lines of the "ostrel" category are kept and not printed; others go on to the handler that was
// installed before. The category pointer may be null, hence the fallback before the comparison.
void KeepTrace(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (QString::fromLatin1(context.category ? context.category : "") == QLatin1String("ostrel"))
        g_trace << message;
    else if (g_previous)
        g_previous(type, context, message);
}

} // namespace

template <class Base> class DeviceSessionsOn : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        // A failed ASSERT in Base::SetUp only leaves that function, so this stops the set-up from
        // going on with a half-built fixture.
        if (this->HasFatalFailure())
            return;
        Json bob { { "email", "bob@ostrel.test" }, { "password", "password" }, { "displayName", "Bob Kent" },
            { "role", "Technician" }, { "roleLabel", "Technician" } };
        this->server.AddAccount(bob);
        // The list is global and outlives each fixture, so lines of an earlier test must be
        // dropped.
        g_trace.clear();
        g_previous = qInstallMessageHandler(KeepTrace);
    }
    void TearDown() override
    {
        qInstallMessageHandler(g_previous);
        Base::TearDown();
    }
    // A session opened on a managed device, Ann's own or Bob's with Ann as guest.
    QUuid DeviceSession(const QString& name, bool guest = false)
    {
        Json spec { { "code", "" }, { "deviceId", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() },
            { "status", "agent_connected" }, { "agent", { { "machineName", name.toStdString() } } } };
        if (!guest)
            return this->Seed(name, spec);
        // Seed would overwrite the technician with Ann, so a guest session goes straight to the
        // server and its name is registered here.
        spec["technician"] = "bob@ostrel.test";
        spec["guest"] = Ann.toStdString();
        spec["invitedBy"] = "Bob Kent";
        const Json made = this->server.AddRequest(spec);
        const QUuid id = QUuid::fromString(QString::fromStdString(made["id"].get<std::string>()));
        this->names.insert(id, name);
        return id;
    }
    QString PathOf(const QUuid& id, const QString& suffix = QString()) const
    {
        return ListPath + u'/' + id.toString(QUuid::WithoutBraces) + suffix;
    }
    void Hold(const QString& path)
    {
        this->Control("POST", QStringLiteral("holds"), { { "path", path.toStdString() }, { "method", "DELETE" } });
    }
    int Held()
    {
        // Each tile has its own hold, so the counts are added up.
        int held = 0;
        for (const Json& hold : this->Control("GET", QStringLiteral("holds")))
            held += hold.value("held", 0);
        return held;
    }
    // Starts the end and waits until the three held calls have all arrived.
    void EndThreeHeld(std::chrono::milliseconds limit, bool* done)
    {
        DeviceSession(QStringLiteral("A"));
        DeviceSession(QStringLiteral("B"));
        const QUuid g = DeviceSession(QStringLiteral("G"), true);
        // Must survive the end: its DELETE is held too, so ending it by mistake would make the
        // count 4 instead of 3.
        Seed(QStringLiteral("code"));
        this->StartLoaded();
        ASSERT_EQ(this->panel->Requests().size(), 4);
        ASSERT_TRUE(this->panel->Find(g)->InvitedBy());
        ASSERT_TRUE(this->panel->HasDeviceSessions());
        for (const SupportRequestItemViewModel* tile : this->panel->Requests())
            Hold(PathOf(tile->Id(), tile->InvitedBy() ? QStringLiteral("/guest") : QString()));
        this->ForgetReceived();
        // The lambda captures nothing because it is destroyed when this method returns, while the
        // coroutine is still suspended; parameters live in the coroutine's frame. The caller's
        // flag must outlive the run.
        auto run = [](SupportPanelViewModel* panel, std::chrono::milliseconds limit, bool* done) -> QCoro::Task<void> {
            co_await panel->EndDeviceSessionsAsync(limit);
            *done = true;
        };
        FireAndForget(run(this->panel.get(), limit, done));
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Held() == 3; }));
        // Three held at the same time rules out one-by-one calls, which would stay at 1; the extra
        // wait would show a fourth.
        this->Linger(100ms);
        EXPECT_EQ(Held(), 3);
        QStringList ends = this->Received();
        // Arrival order is not fixed and the ids are random, so both lists are sorted.
        ends.sort();
        QStringList expected { "DELETE /support-requests/" + this->names.key("A").toString(QUuid::WithoutBraces),
            "DELETE /support-requests/" + this->names.key("B").toString(QUuid::WithoutBraces),
            "DELETE /support-requests/" + g.toString(QUuid::WithoutBraces) + "/guest" };
        expected.sort();
        EXPECT_EQ(ends, expected);
        EXPECT_FALSE(*done);
    }
    // Unqualified calls inside a template do not look into a dependent base, so these forwarders
    // make Seed visible.
    QUuid Seed(const QString& name) { return Base::Seed(name); }
    QUuid Seed(const QString& name, Json spec) { return Base::Seed(name, std::move(spec)); }
};

using DeviceSessions = DeviceSessionsOn<Panel>;
using DeviceSessionsOnTheSystemClock = DeviceSessionsOn<PanelOnTheSystemClock>;

TEST_F(DeviceSessions, NoneMakesNoCall)
{
    Seed(QStringLiteral("code"));
    StartLoaded();
    ForgetReceived();
    EXPECT_FALSE(panel->HasDeviceSessions());
    OstrelTest::Run(panel->EndDeviceSessionsAsync(4s));
    EXPECT_TRUE(Received().isEmpty());
    EXPECT_TRUE(g_trace.isEmpty());
}

TEST_F(DeviceSessions, ThreeEndAtOnceAndGiveUpAtTheLimit)
{
    bool done = false;
    EndThreeHeld(4s, &done);
    // 3900 ms is just short of the 4 s limit; the next 100 ms reach it exactly.
    clock.Advance(3900ms);
    Linger(100ms);
    EXPECT_FALSE(done);
    clock.Advance(100ms);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return done; }));
    EXPECT_EQ(g_trace, QStringList { "Connexions sans code non terminées à la fermeture : OperationCanceled" });
}

TEST_F(DeviceSessionsOnTheSystemClock, ThreeEndAtOnceAndGiveUpAtTheLimit)
{
    bool done = false;
    // The limit runs in real time, so it must outlast the helper's own 100 ms wait and its check
    // that the end is still pending.
    EndThreeHeld(1500ms, &done);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return done; }, 5s));
    EXPECT_EQ(g_trace, QStringList { "Connexions sans code non terminées à la fermeture : OperationCanceled" });
}

TEST_F(DeviceSessions, AnsweredEndsLeaveNoTrace)
{
    const QUuid a = DeviceSession(QStringLiteral("A"));
    const QUuid g = DeviceSession(QStringLiteral("G"), true);
    StartLoaded();
    ForgetReceived();
    // Nothing is held and the clock is not advanced, so the run finishes through the server's
    // answers.
    OstrelTest::Run(panel->EndDeviceSessionsAsync(4s));
    QStringList ends = Received();
    ends.sort();
    QStringList expected { "DELETE /support-requests/" + a.toString(QUuid::WithoutBraces),
        "DELETE /support-requests/" + g.toString(QUuid::WithoutBraces) + "/guest" };
    expected.sort();
    EXPECT_EQ(ends, expected);
    EXPECT_TRUE(g_trace.isEmpty()) << g_trace.join(u'\n').toStdString();
}

} // namespace SupportPanelTest
