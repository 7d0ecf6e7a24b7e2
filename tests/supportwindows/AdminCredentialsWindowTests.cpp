// The administrator credentials window driven by its named controls and
// typed keys over a recording send operation: Submit follows Verified, the
// missing-credentials status, what is sent (trimmed user and domain, the
// password as typed), the password box emptied after each send and on
// close, the bullets it draws, no password in the traces; its pictures.
#include "SupportWindows.h"

#include "client/TraceCapture.h"

#include <QtQml/qqmlextensionplugin.h>

// A statically linked QML plugin is left out of the program unless it is imported by name, and its
// QML module could then not be found when the window is created.
Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_SupportPlugin)

using namespace SupportWindowsTests;
using Ostrel::App::Views::AdminCredentialsWindow;

namespace {

// One call of the send operation. DomainNull is kept apart because QString compares a null and an
// empty string as equal, so comparing Domain alone would not notice which of the two was sent.
struct Sent {
    QString User;
    QString Domain;
    bool DomainNull;
    QString Password;
};

// Open builds the window over a send operation that records its arguments in sent and returns
// answer: a text is a failure shown in the window, nullopt is a success that closes it. Tests set
// answer and hold before they submit. The counter closed and the list sent carry on over several
// calls of Open within a test.
class AdminCredentialsWindowTest : public SupportWindowTest {
protected:
    AdminCredentialsWindow& Open(const QString& warning = QStringLiteral("The address changed since the request."))
    {
        auto made = AdminCredentialsWindow::Create(engine, nullptr,
            QStringLiteral("PC-LEA · lea · address 192.168.1.24"), warning,
            [this](QString user, QString domain, QString password) -> QCoro::Task<std::optional<QString>> {
                // Recorded before the wait below, so a test can check what was sent while the
                // operation is still pending.
                sent.push_back({ user, domain, domain.isNull(), password });
                // With no gate set, the answer comes without waiting. With one, the coroutine
                // suspends until the gate's opened signal, which keeps the window in its sending
                // state.
                if (hold)
                    co_await qCoro(hold, &Gate::opened);
                // a copy: the task takes what it is given
                co_return std::optional<QString>(answer);
            });
        EXPECT_TRUE(made);
        // A second Open in the same test destroys the previous window here, so item pointers found
        // in the old one must not be used afterwards.
        window.reset(made.release());
        QObject::connect(window.get(), &AdminCredentialsWindow::Closed, window.get(), [this] { ++closed; });
        window->show();
        // Type sends real key events to the window, so it is exposed and asked to become active
        // before a test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->requestActivate();
        Settle();
        return *window;
    }

    void Type(const char* name, const QString& text)
    {
        QQuickItem* box = Find(*window, name);
        // Emptied by property, so typing replaces what a former call left, and an empty text
        // simply clears the box.
        box->setProperty("text", QString());
        box->forceActiveFocus();
        // Qt's key codes for letters match the capital's character code, so 'a' is sent as 0x41,
        // Key_A, and 'ä' as 0xC4, Key_Adiaeresis. The character that reaches the box comes from
        // the text argument, which keeps its case without a Shift modifier.
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, window.get(), Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
        Settle();
    }
    QString Text(const char* name) { return Find(*window, name)->property("text").toString(); }
    void Verify(bool on)
    {
        Find(*window, "Verified")->setProperty("checked", on);
        Settle();
    }
    void Submit()
    {
        // Emits the signal directly, without the mouse. This also works on a disabled button, so a
        // test can check that the handler itself refuses to send.
        QMetaObject::invokeMethod(Find(*window, "Submit"), "clicked");
        Settle();
    }
    QStringList StatusClasses() { return Find(*window, "Status")->property("classes").toStringList(); }

    std::unique_ptr<AdminCredentialsWindow> window;
    std::vector<Sent> sent;
    std::optional<QString> answer;
    Gate* hold = nullptr;
    int closed = 0;
};

TEST_F(AdminCredentialsWindowTest, SubmitFollowsVerifiedAndTheTargetShowsItsWarning)
{
    Open();
    EXPECT_EQ(Text("Target"), QStringLiteral("PC-LEA · lea · address 192.168.1.24"));
    EXPECT_TRUE(Find(*window, "TargetWarning")->isVisible());
    EXPECT_FALSE(Find(*window, "Status")->isVisible());
    EXPECT_EQ(window->width(), 460);
    EXPECT_EQ(window->modality(), Qt::WindowModal);
    EXPECT_FALSE(Find(*window, "Submit")->isEnabled());
    Verify(true);
    EXPECT_TRUE(Find(*window, "Submit")->isEnabled());
    Verify(false);
    EXPECT_FALSE(Find(*window, "Submit")->isEnabled());
    // Unverified, a send does nothing.
    Type("User", QStringLiteral("admin"));
    Type("Password", QStringLiteral("pw"));
    // Calls the send without the button, with user and password filled in, so the missing
    // verification is the one thing left to stop it.
    OstrelTest::Run(window->SendAsync());
    EXPECT_TRUE(sent.empty());

    Open(QString());
    EXPECT_FALSE(Find(*window, "TargetWarning")->isVisible());
}

TEST_F(AdminCredentialsWindowTest, WhatIsSentAndWhatStaysAfterAFailure)
{
    struct Case {
        const char* name;
        QString user, domain, password;
        bool sends;
        // In the rows that send nothing, expected stays empty and is not looked at. In the others
        // user and domain lose their outer spaces, so " admin " is sent as "admin" and " ." as
        // "."; a domain of spaces becomes null, not empty. The password keeps its spaces: three of
        // them count as a password, while three spaces as a user count as missing.
        Sent expected;
    } cases[] = {
        { "spaces as user", QStringLiteral("   "), QString(), QStringLiteral("pw"), false, {} },
        { "no password", QStringLiteral("admin"), QString(), QString(), false, {} },
        { "password of spaces", QStringLiteral(" admin "), QString(), QStringLiteral("   "), true,
            { QStringLiteral("admin"), QString(), true, QStringLiteral("   ") } },
        { "domain of spaces", QStringLiteral("admin"), QStringLiteral("   "), QStringLiteral("p w!"), true,
            { QStringLiteral("admin"), QString(), true, QStringLiteral("p w!") } },
        { "space and dot", QStringLiteral("admin"), QStringLiteral(" ."), QStringLiteral("pässwörd"), true,
            { QStringLiteral("admin"), QStringLiteral("."), false, QStringLiteral("pässwörd") } },
    };
    // A failure text, so the window stays open after the send and its boxes can be read.
    answer = QStringLiteral("The customer's computer has not published its key yet: try again in a moment.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        // The list outlives the windows of the loop, and the checks below expect the entries of
        // this case alone.
        sent.clear();
        Verify(true);
        Type("User", c.user);
        Type("Domain", c.domain);
        Type("Password", c.password);
        // Shows that the box really held the password, without which finding it empty after the
        // send would prove nothing.
        EXPECT_EQ(Text("Password"), c.password) << "typed";
        TraceCapture traces;
        Submit();
        if (!c.sends) {
            EXPECT_TRUE(sent.empty());
            // the window grew for the status: the buttons stay inside
            QQuickItem* submit = Find(*window, "Submit");
            // The button's lower edge in window coordinates may reach the window's height but not
            // pass it.
            EXPECT_LE(submit->mapToScene(QPointF(0, submit->height())).y(), window->height());
            EXPECT_EQ(Text("Status"), QStringLiteral("Enter the administrator user and password."));
            EXPECT_TRUE(StatusClasses().contains(QStringLiteral("error")));
            continue;
        }
        // Stops the test here if nothing was sent, since the next lines index the first entry.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].User, c.expected.User);
        EXPECT_EQ(sent[0].DomainNull, c.expected.DomainNull);
        EXPECT_EQ(sent[0].Domain, c.expected.Domain);
        EXPECT_EQ(sent[0].Password, c.expected.Password);
        // The failure shows; user and domain stay for a retry, the password goes.
        EXPECT_EQ(Text("Status"), *answer);
        EXPECT_TRUE(Find(*window, "Status")->isVisible());
        EXPECT_TRUE(StatusClasses().contains(QStringLiteral("error")));
        // The boxes keep the text as typed, with its spaces: trimming applies to what is sent, not
        // to what is shown.
        EXPECT_EQ(Text("User"), c.user);
        EXPECT_EQ(Text("Domain"), c.domain);
        EXPECT_EQ(Text("Password"), QString());
        EXPECT_TRUE(Find(*window, "Submit")->isEnabled());
        EXPECT_TRUE(window->isVisible());
        // The rows include a password of three spaces, so a trace line containing three spaces in
        // a row would fail too.
        for (const QString& line : traces.Lines())
            EXPECT_FALSE(line.contains(c.password)) << line.toStdString();
    }
}

TEST_F(AdminCredentialsWindowTest, ASuccessClosesAndSubmitWaitsDisabledMeanwhile)
{
    Gate gate;
    hold = &gate;
    // No error text means success, which closes the window as soon as the gate opens.
    answer = std::nullopt;
    Open();
    Verify(true);
    Type("User", QStringLiteral("admin"));
    Type("Password", QStringLiteral("secret"));
    Submit();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(Find(*window, "Submit")->isEnabled());
    // Submit emits clicked although the button is disabled, so the guard under test lies in the
    // send and not in the button.
    Submit(); // a second click while sending sends nothing
    EXPECT_EQ(sent.size(), 1u);
    gate.Open();
    Settle();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(window->isVisible());
    // The fixture still owns the closed window, so its boxes can be read after it has gone from
    // the screen.
    EXPECT_EQ(Text("Password"), QString());
}

TEST_F(AdminCredentialsWindowTest, ThePasswordIsDrawnAsBulletsAndEmptiedOnClose)
{
    Open();
    Type("Password", QStringLiteral("s3cr3t!"));
    // One bullet, U+2022, for each of the seven characters; displayText is what the box draws,
    // while text still holds the password.
    EXPECT_EQ(Find(*window, "Password")->property("displayText").toString(), QString(7, QChar(0x2022)));
    window->close();
    Settle();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(Text("Password"), QString());
    EXPECT_TRUE(sent.empty());
}

TEST_F(AdminCredentialsWindowTest, Pictures)
{
    Open();
    Type("User", QStringLiteral("Administrator"));
    Type("Password", QStringLiteral("secret"));
    ViewTest::Pictures(*window, QStringLiteral("admincredentials"), QStringLiteral("warning"), Settle);
    Verify(true);
    // A user of one space counts as missing, so this submit ends in the status text without
    // calling the send operation.
    Type("User", QStringLiteral(" "));
    Submit();
    ViewTest::Pictures(*window, QStringLiteral("admincredentials"), QStringLiteral("missing"), Settle);
    answer = QStringLiteral("The server is temporarily unavailable. Try again in a moment.");
    Type("User", QStringLiteral("Administrator"));
    Type("Domain", QStringLiteral("."));
    // All three boxes are filled again, so this submit does reach the send operation and shows its
    // failure text.
    Type("Password", QStringLiteral("secret"));
    Submit();
    ViewTest::Pictures(*window, QStringLiteral("admincredentials"), QStringLiteral("error"), Settle);
    Open(QString());
    ViewTest::Pictures(*window, QStringLiteral("admincredentials"), QStringLiteral("nowarning"), Settle);
}

} // namespace
