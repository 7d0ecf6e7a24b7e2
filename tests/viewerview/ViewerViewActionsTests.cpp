// The viewer's actions on the customer's computer: the restart confirmation
// (accepted, refused, failing), Ctrl+Alt+Del held disabled until its notice,
// the paste item's header for each clipboard and input state with the text
// typed through the remote input, and one computer information window.
#include "ViewerView.h"

#include "App/Ostrel.App/Views/Support/ComputerInfoWindow.h"
#include "client/TraceCapture.h"
#include "contracts/Screen/InputProtocol.h"
#include "localization/CurrentLanguage.h"
#include "support/TestSupport.h"

#include <QCoroSignal>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <stdexcept>
#include <thread>

Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_SupportPlugin)

using namespace ViewerViewTests;
using Ostrel::App::ViewModels::ComputerInfoAnswer;
using Ostrel::App::ViewModels::RestartAnswer;
using Ostrel::App::Views::ComputerInfoWindow;
using Ostrel::Contracts::Screen::InputProtocol;
using Ostrel::Transport::PeerState;

namespace {

class ActionGate : public QObject {
    Q_OBJECT
public:
    void Open() { emit opened(); }
signals:
    void opened();
};

class ViewerViewActionsTest : public ViewerViewTest {
protected:
    void TearDown() override
    {
        ScreenViewerView::SetClipboardReader({});
        ViewerViewTest::TearDown();
    }

    ScreenViewerView& MakeWith(ScreenViewerView::RestartAction restart, ScreenViewerView::NoticeAction secure = {})
    {
        views.push_back(ScreenViewerView::Create(
            engine, QStringLiteral("Screen of PC-LEA"), Factory(), &chat, std::move(restart), {}, std::move(secure)));
        return *views.back();
    }

    static QObject* Flyout(ScreenViewerView& view) { return view.findChild<QObject*>(QStringLiteral("RestartConfirmation")); }

    void OpenFlyout(ScreenViewerView& view)
    {
        QMetaObject::invokeMethod(Flyout(view), "open");
        Settle();
        ASSERT_TRUE(Flyout(view)->property("visible").toBool());
    }

    static QString Status(ScreenViewerView& view) { return Item(view, "StatusText")->property("text").toString(); }
};

TEST_F(ViewerViewActionsTest, AnAcceptedRestartClosesTheFlyoutAndTheLinkLossThenShowsTheRestartingText)
{
    int calls = 0;
    ScreenViewerView& view = MakeWith([&]() -> QCoro::Task<RestartAnswer> {
        ++calls;
        co_return RestartAnswer { true, QStringLiteral("Restart requested.") };
    });
    Place(view);
    Start(view);
    view.SetShown(true);
    OpenFlyout(view);

    OstrelTest::Run(view.ConfirmRestartAsync());
    Settle();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(Flyout(view)->property("visible").toBool());
    EXPECT_TRUE(view.IsRestartingComputer());
    EXPECT_EQ(Status(view), QStringLiteral("Restart requested."));

    std::thread([&] { emit live[0]->StateChanged(live[0], PeerState::Failed); }).join();
    Settle();
    EXPECT_EQ(Item(view, "Overlay")->property("text").toString(),
        QStringLiteral("The customer's computer is restarting: the screen will come back by itself as soon as the computer is back."));
    EXPECT_FALSE(Probe::RetryRunning(view));
}

TEST_F(ViewerViewActionsTest, ARefusedOrFailingRestartKeepsTheFlyoutWithItsErrorAndTheButtonEnabled)
{
    struct Case {
        const char* name;
        std::function<QCoro::Task<RestartAnswer>()> action;
        QString error;
        int traces;
    } cases[] = {
        { "refused", []() -> QCoro::Task<RestartAnswer> { co_return RestartAnswer { false, QStringLiteral("The agent is offline.") }; },
            QStringLiteral("The agent is offline."), 0 },
        { "refused without message", []() -> QCoro::Task<RestartAnswer> { co_return RestartAnswer { false, QString() }; },
            QString(), 0 },
        { "throws", []() -> QCoro::Task<RestartAnswer> {
              throw std::runtime_error("socket closed");
              co_return RestartAnswer {};
          },
            QString(), 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionGate gate;
        ScreenViewerView& view = MakeWith([&c, &gate]() -> QCoro::Task<RestartAnswer> {
            co_await qCoro(&gate, &ActionGate::opened);
            co_return co_await c.action();
        });
        Place(view);
        OpenFlyout(view);
        QQuickItem* error = Item(view, "RestartError");
        QQuickItem* confirm = Item(view, "RestartConfirmButton");
        error->setProperty("text", QStringLiteral("an earlier error"));
        error->setVisible(true);

        TraceCapture traces;
        QMetaObject::invokeMethod(confirm, "clicked");
        Settle();
        EXPECT_FALSE(confirm->isEnabled()) << "waiting";
        EXPECT_FALSE(error->isVisible()) << "waiting";
        gate.Open();
        Settle();
        EXPECT_TRUE(confirm->isEnabled());
        EXPECT_EQ(error->isVisible(), !c.error.isEmpty());
        EXPECT_EQ(error->property("text").toString(), c.error);
        EXPECT_TRUE(Flyout(view)->property("visible").toBool());
        EXPECT_FALSE(view.IsRestartingComputer());
        int restartTraces = 0;
        for (const QString& line : traces.Lines())
            restartTraces += line.contains(QStringLiteral("Redémarrage non demandé : socket closed"));
        EXPECT_EQ(restartTraces, c.traces);
        view.setParentItem(nullptr);
    }
}

TEST_F(ViewerViewActionsTest, PictureOfARefusedRestart)
{
    ScreenViewerView& view = MakeWith([]() -> QCoro::Task<RestartAnswer> {
        co_return RestartAnswer { false, QStringLiteral("The customer's computer refused the restart: a user is signed in with unsaved work.") };
    });
    Place(view);
    OpenFlyout(view);
    OstrelTest::Run(view.ConfirmRestartAsync());
    ViewTest::Pictures(window, QStringLiteral("viewerrestart"), QStringLiteral("refused"), [] {
        Settle();
        QTest::qWait(30);
    });
}

TEST_F(ViewerViewActionsTest, CtrlAltDelIsDisabledFromTheClickUntilItsNoticeEvenWhenTheActionThrows)
{
    for (const bool throws : { false, true }) {
        SCOPED_TRACE(throws);
        ActionGate gate;
        ScreenViewerView& view = MakeWith({}, [&gate, throws]() -> QCoro::Task<QString> {
            co_await qCoro(&gate, &ActionGate::opened);
            if (throws)
                throw std::runtime_error("no route");
            co_return QStringLiteral("Ctrl + Alt + Del sent.");
        });
        Place(view);
        QQuickItem* item = Item(view, "MenuSecureAttention");
        QMetaObject::invokeMethod(item, "triggered");
        Settle();
        EXPECT_FALSE(item->isEnabled());
        EXPECT_EQ(Status(view), QStringLiteral("Sending Ctrl + Alt + Del to the customer's computer…"));
        gate.Open();
        Settle();
        EXPECT_TRUE(item->isEnabled());
        if (!throws) {
            EXPECT_EQ(Status(view), QStringLiteral("Ctrl + Alt + Del sent."));
        }
        view.setParentItem(nullptr);
    }
}

TEST_F(ViewerViewActionsTest, ThePasteHeaderFollowsTheInputAndTheClipboardAndTypesWhatItCounted)
{
    // In the formatting culture of the moment, as the header writes it.
    const QString limit = Ostrel::Localization::CurrentLanguage::FormattingCulture().FormatInteger(2000);
    struct Case {
        const char* name;
        bool input;
        std::optional<QString> clipboard;
        bool unreadable;
        QString header;
        bool enabled;
    } cases[] = {
        { "input off", false, QStringLiteral("hello"), false,
            QStringLiteral("Paste as keystrokes (turn on “Keyboard and mouse”)"), false },
        { "2000", true, QString(2000, u'a'), false, QStringLiteral("Paste as keystrokes (%1 characters)").arg(limit), true },
        { "one", true, QStringLiteral("x"), false, QStringLiteral("Paste as keystrokes (1 character)"), true },
        { "2001", true, QString(2001, u'a'), false,
            QStringLiteral("Paste as keystrokes (text too long: %1 characters at most)").arg(limit), false },
        { "no text", true, std::nullopt, false, QStringLiteral("Paste as keystrokes (no text in the clipboard)"), false },
        { "unreadable", true, std::nullopt, true, QStringLiteral("Paste as keystrokes (no text in the clipboard)"), false },
    };
    ScreenViewerView& view = MakeWith({});
    Place(view);
    Start(view);
    auto surface = InputSurface(view);
    QQuickItem* paste = Item(view, "KeyPasteText");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenViewerView::SetClipboardReader([&c](QWindow*) -> std::optional<QString> {
            if (c.unreadable)
                throw std::runtime_error("owner gone");
            return c.clipboard;
        });
        Item(view, "InputBox")->setProperty("checked", c.input);
        Settle();
        TraceCapture traces;
        // Each opening of the Actions menu prepares the text.
        QMetaObject::invokeMethod(view.findChild<QObject*>(QStringLiteral("ActionsMenu")), "open");
        Settle();
        QMetaObject::invokeMethod(view.findChild<QObject*>(QStringLiteral("ActionsMenu")), "close");
        Settle();
        EXPECT_EQ(paste->property("text").toString(), c.header);
        EXPECT_EQ(paste->isEnabled(), c.enabled);
        int clipboardTraces = 0;
        for (const QString& line : traces.Lines())
            clipboardTraces += line.contains(QStringLiteral("Presse-papiers illisible : owner gone"));
        EXPECT_EQ(clipboardTraces, c.unreadable ? 1 : 0);

        const qsizetype before = Reliable(*logs[0]).size();
        const bool typed = view.PastePrepared();
        EXPECT_EQ(typed, c.enabled);
        const QStringList sent = Reliable(*logs[0]).mid(before);
        if (c.enabled) {
            ASSERT_EQ(sent.size(), 1);
            EXPECT_EQ(sent[0], InputProtocol::TextMessage(*c.clipboard));
        } else {
            EXPECT_TRUE(sent.isEmpty());
        }
    }
}

TEST_F(ViewerViewActionsTest, ASecondComputerInformationClickRaisesTheOpenWindow)
{
    int loads = 0;
    ScreenViewerView& view = MakeWith({});
    view.SetComputerInfo([&loads]() -> QCoro::Task<ComputerInfoAnswer> {
        ++loads;
        co_return ComputerInfoAnswer { std::nullopt, QStringLiteral("Agent offline.") };
    });
    Place(view);
    QMetaObject::invokeMethod(Item(view, "MenuComputerInfo"), "triggered");
    Settle();
    QWindow* first = view.ComputerInfo();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->transientParent(), &window);
    view.ShowComputerInfo();
    Settle();
    EXPECT_EQ(view.ComputerInfo(), first);
    EXPECT_EQ(view.findChildren<ComputerInfoWindow*>().size(), 1);
    EXPECT_EQ(loads, 1);

    // Closed, it is forgotten: the next click opens a new one.
    first->close();
    Settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view.ComputerInfo());
    view.ShowComputerInfo();
    Settle();
    EXPECT_TRUE(view.ComputerInfo());
    EXPECT_EQ(loads, 2);
    view.ComputerInfo()->close();
    Settle();
}

} // namespace

#include "ViewerViewActionsTests.moc"
