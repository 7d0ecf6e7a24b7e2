/*
 * Runs the real login page over a scripted server and checks what appears on screen, what holds
 * the focus and what the model receives. A test makes the model first, since loading the view
 * hands that model to the QML as its page, then walks it to a step by routing server replies and
 * submitting. The view is never told which step to show; it follows the model. Focus moves and
 * continuations are queued, so the event queue has to run between an action and the checks on it.
 * Items are looked up by object name in the loaded view, where a missing item means its step was
 * not made yet.
 */
#include "loginmodel/LoginModelFixture.h"

#include "App/Ostrel.App/Texts/LoginTexts.h"
#include "App/Ostrel.App/Themes/ThemeApplication.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"
#include "App/Ostrel.App/Views/Login/LoginView.h"
#include "App/Ostrel.App/Views/PageViews.h"
#include "client/SecurityKeys/Fido2SecurityKeys.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "localization/CurrentLanguage.h"
#include "localization/Texts/AuthTexts.h"
#include "views/ViewPictures.h"

#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// The views' and the kit's QML modules.
[[maybe_unused]] static const bool viewModules = (Ostrel::App::Views::ImportViewModules(), true);

namespace LoginModelTest {
namespace {

using namespace Ostrel::App::Themes;
using Ostrel::App::Core::Texts::AuthTexts;
using Ostrel::App::Texts::LoginTexts;
using Ostrel::App::Views::LoginView;

const char* const ViewUrl = "qrc:/Ostrel/App/Views/Login/LoginView.qml";

// The object name of each step's outer item. The loops below take this list as complete, so a new
// step has to be added here or its region goes unchecked.
const char* const Regions[] = { "CredentialsRegion",    "TwoFactorCodeRegion", "RecoveryCodeRegion", "EmailLinkRegion",
                                "SecurityKeyRegion",    "TwoFactorSetupRegion", "RecoveryCodesRegion" };

// `optionsJson` is itself JSON held in a string, so its inner quotes must stay escaped; the raw
// literal keeps those backslashes. The result serves both as a whole response body and as an
// object nested in a login refusal.
QString KeyChallengeJson()
{
    return QStringLiteral(R"({"ceremonyId":"cer-1","optionsJson":"{\"challenge\":\"Y2g\"}","origin":"%1"})")
        .arg(OstrelTest::TestBase);
}

// A QR-like picture: a checker of 25 modules with the three finder squares.
QString QrPngBase64()
{
    // One pixel for each module.
    QImage image(25, 25, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 25; ++x) {
            // Takes distances from a corner, so one rule serves three corners by mirroring an axis
            // with 24 - x or 24 - y. Distances 0 and 6 form the dark outer ring, 2 to 4 the dark
            // core, and 1 and 5 stay light. For x = 24, y = 3 the call finder(24 - x, y) gets a =
            // 0 and is dark; for x = 23 it gets a = 1, b = 3 and is light.
            const auto finder = [](int a, int b) {
                return a < 7 && b < 7 && (a == 0 || a == 6 || b == 0 || b == 6 || (a >= 2 && a <= 4 && b >= 2 && b <= 4));
            };
            // The filling is plain arithmetic rather than random, so the picture is the same on
            // each run. At (8, 8), for instance, 56 + 104 = 160 leaves 0 when divided by 5, which
            // is below 2 and so dark.
            const bool dark = finder(x, y) || finder(24 - x, y) || finder(x, 24 - y)
                || (x > 7 && y > 7 && ((x * 7 + y * 13) % 5 < 2)) || (x > 7 && y < 7 && (x + y) % 3 == 0)
                || (x < 7 && y > 7 && (x * y) % 4 == 1);
            if (dark)
                image.setPixel(x, y, qRgb(0, 0, 0));
        }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Base64 has no quotes or backslashes, so the text can be put into a JSON string without
    // escaping.
    return QString::fromLatin1(png.toBase64());
}

// No device is plugged in; libfido2 itself is real, so the page asks for a PIN.
int NoDevices(fido_dev_info*, size_t, size_t* found)
{
    *found = 0;
    // Zero is libfido2's success code: the search worked and found nothing, which differs from a
    // search that failed.
    return 0;
}

// Adds a themed QML engine, a window and the loaded view to the model fixture. A test calls
// MakePage or Make, then Load, then Reach for the steps it needs.
class LoginViewPage : public LoginModel {
protected:
    void SetUp() override
    {
        LoginModel::SetUp();
        ViewTest::StartThemes(application, engine);
        // Routed in advance for each test of this fixture. A test that swaps the handler loses
        // this route and has to set it again.
        Route(KeyOptionsPath, Answer::Json(200, KeyChallengeJson().toUtf8()));
    }

    void TearDown() override
    {
        // The view shows the model through a plain pointer, so it goes before the base fixture
        // takes its own parts down.
        view.reset();
        LoginModel::TearDown();
    }

    // The page over libfido2 without devices and a store that can remember.
    LoginViewModel* MakePage(std::shared_ptr<Ostrel::App::Core::Storage::ITokenStore> store = nullptr)
    {
        // The e-mail is known from the start, so the model's initial focus is the password box;
        // several tests type there straight after loading.
        return Make(QStringLiteral("tech@example.test"), std::move(store),
                    std::make_shared<Ostrel::Client::SecurityKeys::Fido2SecurityKeys>(&NoDevices));
    }

    // Needs `page` to be set. A failed ASSERT leaves only this method, not the test, so callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE; otherwise they would go on with a null view.
    void Load()
    {
        QQmlComponent component(&engine, QUrl(QString::fromLatin1(ViewUrl)));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        // The page is given as an initial property so that the bindings find it when they are
        // first evaluated. Set after creation, they would first run without a model.
        auto* item = qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({ { QStringLiteral("page"), QVariant::fromValue<QObject*>(page) } }));
        ASSERT_TRUE(item) << component.errorString().toStdString();
        // From here the unique_ptr owns the created item. The window gets it only as a visual
        // child below and does not delete it.
        view.reset(qobject_cast<LoginView*>(item));
        ASSERT_TRUE(view);
        view->setSize(QSizeF(1200, 760));
        quickWindow.resize(1200, 760);
        quickWindow.show();
        // Without a visual parent the view belongs to no window, so it could neither be drawn nor
        // get the active focus.
        view->setParentItem(quickWindow.contentItem());
        Settle();
    }

    // Lets the posted focus moves and the model's continuations run.
    static void Settle()
    {
        // One round is not enough when handling an event posts another, such as a continuation
        // that changes the step and so asks for a focus move. The number of rounds is fixed, so a
        // longer chain would need more of them.
        for (int i = 0; i < 5; ++i) {
            Pump();
            QCoreApplication::sendPostedEvents();
        }
    }

    // Searches the whole object tree below the view, hidden items included, and gives null when
    // the name is not there. The view must be loaded.
    QQuickItem* Find(const char* name) const { return view->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    // A step not shown yet is not made: `unmade` lets its parts be absent.
    bool Shown(const char* name, bool unmade = false) const
    {
        // `isVisible` also takes the parents into account: a box inside a hidden region counts as
        // not shown. The expectation makes a misspelt name fail instead of passing as hidden; with
        // `unmade` set that guard is off, so use it only for parts that may really be absent.
        auto* item = Find(name);
        EXPECT_TRUE(item || unmade) << name;
        return item && item->isVisible();
    }

    // Every step with a box, each left again for the credentials, so that
    // all the boxes are made; ends on the credentials step.
    void MakeEveryStep()
    {
        // RecoveryCodes is left out because it has no box and offers no Back button.
        for (Step step : { Step::TwoFactorCode, Step::RecoveryCode, Step::EmailLink, Step::SecurityKey,
                           Step::TwoFactorSetup }) {
            ASSERT_NO_FATAL_FAILURE(Reach(step));
            page->BackToCredentials();
            Settle();
            ASSERT_EQ(page->Step(), Step::Credentials);
        }
    }
    // The item must exist, as the result of Find is used without a check.
    QString TextOf(const char* name) const { return Find(name)->property("text").toString(); }

    // Brings the model to a step the way a user gets there, by submitting against routed replies.
    // Apart from Credentials, which submits nothing, it expects to start on the credentials step,
    // so going from one code step to another needs BackToCredentials in between.
    void Reach(Step step)
    {
        // `more` is a piece of JSON spliced into the refusal body, so it has to start with a
        // comma.
        const auto challenge = [this](const QString& more) {
            Route(LoginPath, Refusal(401, QStringLiteral("two_factor_required"), more));
            page->SetPassword(QStringLiteral("Secret-1"));
            Run(page->SubmitAsync());
        };
        // Has no leading comma; the pieces put before it end with one. All methods are offered, so
        // the links from one method to another have something to show.
        const QString allMethods = QStringLiteral(R"("twoFactorMethods":["authenticator","email","security-key"])");
        switch (step) {
        case Step::Credentials:
            break;
        case Step::TwoFactorCode:
        case Step::RecoveryCode:
            challenge(QStringLiteral(R"(,"twoFactorMethod":"authenticator",)") + allMethods);
            // No reply of the server leads here directly: the recovery code is an alternative
            // chosen on the authenticator step.
            if (step == Step::RecoveryCode)
                page->UseRecoveryCode();
            break;
        case Step::EmailLink:
            // Routed before the sign-in, so that a poll started on entering the step already finds
            // an answer. The pending reply keeps the page waiting there.
            Route(PollPath, Refusal(400, QStringLiteral("email_link_pending")));
            challenge(QStringLiteral(R"(,"twoFactorMethod":"email","emailLinkToken":"eml1_tok",)") + allMethods);
            break;
        case Step::SecurityKey:
            challenge(QStringLiteral(R"(,"twoFactorMethod":"security-key","securityKey":%1,)").arg(KeyChallengeJson())
                      + allMethods);
            break;
        case Step::TwoFactorSetup:
        case Step::RecoveryCodes:
            // The setup token in the refusal leads into the setup step. The same refusal without a
            // token makes the page offer the setup on the portal instead, which the test of the
            // flags uses.
            Route(LoginPath, Refusal(403, QStringLiteral("two_factor_setup_required"),
                                     QStringLiteral(R"(,"twoFactorSetupToken":"tfs1_setup")")));
            Route(SetupPath, Answer::Json(200, QStringLiteral(R"({"sharedKey":"JBSWY3DPEHPK3PXPJBSWY3DP","authenticatorUri":"otpauth://x","qrCodePng":"%1"})")
                                                   .arg(QrPngBase64())
                                                   .toUtf8()));
            page->SetPassword(QStringLiteral("Secret-1"));
            Run(page->SubmitAsync());
            // The recovery codes come only after a confirmed setup, so this case goes through the
            // setup step first and submits a second time.
            if (step == Step::RecoveryCodes) {
                Route(SetupConfirmPath, [](const HttpRequest&) {
                    const QByteArray tokens = OstrelTest::TokenBody(QStringLiteral("access-1"), QStringLiteral("refresh-1"));
                    return Answer::Json(200, "{\"tokens\":" + tokens
                                                 + R"(,"recoveryCodes":["k7d2-9xq4","m3pa-81zv","q9wt-4hc6","r2ne-7bfy","t5gu-30ks","w8lm-6dj1","y4vc-2rop","z1hx-95ae"]})");
                });
                page->SetSetupCode(QStringLiteral("123 456"));
                Run(page->SubmitAsync());
            }
            break;
        }
        Settle();
        // A step that was not reached stops here, with the step named, rather than as a puzzling
        // failure in later checks.
        ASSERT_EQ(page->Step(), step);
    }

    // Writes the window under the light and the dark variant of the default family.
    void Picture(const QString& name)
    {
        ViewTest::Pictures(quickWindow, QStringLiteral("ostrel-login-shots"), name, &Settle);
    }

    // Sent straight to the window, which passes keys on to its item with the active focus. The
    // result therefore does not depend on which window the platform has made active.
    void Press(int key)
    {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&quickWindow, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&quickWindow, &up);
    }

    // The key code is 0 because a text box inserts the text carried by the event. Each character
    // is its own key press, so the model is updated as if someone were typing.
    void Type(const QString& text)
    {
        for (QChar c : text) {
            QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(&quickWindow, &down);
        }
    }

    // Members are destroyed in reverse order: the view before the window and the engine it needs,
    // the application last.
    ThemeApplication application { nullptr };
    QQmlEngine engine;
    QQuickWindow quickWindow;
    std::unique_ptr<LoginView> view;
};

TEST_F(LoginViewPage, EachStepShowsItsOneRegionAndBackOnlyOnCodeSteps)
{
    struct Case {
        Step step;
        const char* region;
        const char* box;  // focused on reaching the step
        bool back;
    } cases[] = {
        { Step::Credentials, "CredentialsRegion", "PasswordBox", false },
        { Step::TwoFactorCode, "TwoFactorCodeRegion", "TwoFactorCodeBox", true },
        { Step::RecoveryCode, "RecoveryCodeRegion", "RecoveryCodeBox", true },
        { Step::EmailLink, "EmailLinkRegion", "EmailCodeBox", true },
        { Step::SecurityKey, "SecurityKeyRegion", "SecurityKeyPinBox", true },
        { Step::TwoFactorSetup, "TwoFactorSetupRegion", "SetupCodeBox", true },
        { Step::RecoveryCodes, "RecoveryCodesRegion", nullptr, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.region);
        // Each case gets a new handler and a newly set up model, so routes and state of the step
        // before cannot leak in. Only the base SetUp is repeated, as the themes are already
        // started; that is why the key options are routed again.
        handler = std::make_shared<OstrelTest::ScriptedHandler>();
        LoginModel::SetUp();
        Route(KeyOptionsPath, Answer::Json(200, KeyChallengeJson().toUtf8()));
        // The old view goes before MakePage replaces the model it shows.
        view.reset();
        MakePage();
        ASSERT_NO_FATAL_FAILURE(Load());
        ASSERT_NO_FATAL_FAILURE(Reach(c.step));
        // The regions of the other steps may not be made yet in this fresh view, so absence counts
        // as hidden here.
        for (const char* region : Regions)
            EXPECT_EQ(Shown(region, true), std::strcmp(region, c.region) == 0) << region;
        EXPECT_EQ(Shown("BackButton"), c.back);
        EXPECT_TRUE(Shown("SubmitButton"));
        EXPECT_EQ(TextOf("SubmitButton"), page->SubmitLabel());
        // The shared elements follow their own flags on every step.
        EXPECT_EQ(Shown("ErrorBanner", true), page->HasError());
        EXPECT_EQ(Shown("InformationBanner", true), page->HasInformation());
        EXPECT_EQ(Shown("SetupOnPortalButton"), page->ShowTwoFactorSetup());
        EXPECT_EQ(Shown("ForgetDirectoryLoginLink"), page->ShowForgetDirectoryLogin());
        EXPECT_EQ(Shown("SecurityKeySignInBlock"), page->ShowSecurityKeySignIn());
        EXPECT_EQ(Shown("ProgressBar", true), page->IsBusy());
        // The list of recovery codes has nothing to type into, so no focus is expected there.
        if (c.box) {
            EXPECT_TRUE(Find(c.box)->hasActiveFocus()) << c.box;
        }
        // Nothing of the form sticks out of its column.
        auto* form = Find("Form");
        EXPECT_EQ(form->width(), 380);
        // Only visible children count; a hidden one may have a width left over from no layout at
        // all.
        for (QQuickItem* child : form->childItems()) {
            if (child->isVisible()) {
                EXPECT_LE(child->width(), form->width()) << qPrintable(child->objectName());
            }
        }
        ASSERT_NO_FATAL_FAILURE(Picture(QStringLiteral("%1-%2").arg(int(c.step)).arg(QLatin1String(c.region))));
        view.reset();
        navigator->Dispose();
    }
}

// Only the step on screen is made at the start; another is made when first
// shown, takes the focus the model asks for then, and is kept when left.
TEST_F(LoginViewPage, StepsAreMadeWhenFirstShownAndKeptAfterwards)
{
    MakePage();
    ASSERT_NO_FATAL_FAILURE(Load());
    EXPECT_TRUE(Shown("CredentialsRegion"));
    for (const char* region : Regions) {
        if (std::strcmp(region, "CredentialsRegion") != 0) {
            // Looks for null instead of using Shown, since a region that is made but hidden would
            // look the same there.
            EXPECT_EQ(Find(region), nullptr) << region;
        }
    }

    ASSERT_NO_FATAL_FAILURE(Reach(Step::TwoFactorCode));
    QQuickItem* region = Find("TwoFactorCodeRegion");
    ASSERT_TRUE(region && region->isVisible());
    QQuickItem* box = Find("TwoFactorCodeBox");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->hasActiveFocus());
    EXPECT_EQ(view->BoxFor(Field::TwoFactorCode), box);
    Type(QStringLiteral("123"));
    EXPECT_EQ(page->TwoFactorCode(), QStringLiteral("123"));

    // Left for the credentials: hidden, not unmade.
    page->BackToCredentials();
    Settle();
    EXPECT_TRUE(Shown("CredentialsRegion"));
    // The same pointer shows that the region was kept, not made anew under the same name.
    EXPECT_EQ(Find("TwoFactorCodeRegion"), region);
    EXPECT_FALSE(region->isVisible());
    EXPECT_FALSE(box->hasActiveFocus());

    // Shown again: the same box, bound to the model as before, with the focus.
    ASSERT_NO_FATAL_FAILURE(Reach(Step::TwoFactorCode));
    EXPECT_EQ(Find("TwoFactorCodeBox"), box);
    EXPECT_TRUE(region->isVisible());
    EXPECT_EQ(TextOf("TwoFactorCodeBox"), page->TwoFactorCode());
    EXPECT_TRUE(box->hasActiveFocus());
    // The check holds whether the box came back empty or kept its text: the model ends in 4 either
    // way, and must equal what the box shows.
    Type(QStringLiteral("4"));
    EXPECT_EQ(page->TwoFactorCode(), TextOf("TwoFactorCodeBox"));
    EXPECT_TRUE(page->TwoFactorCode().endsWith(u'4'));
    // The steps never shown are still not made.
    EXPECT_EQ(Find("TwoFactorSetupRegion"), nullptr);
    EXPECT_EQ(Find("RecoveryCodesRegion"), nullptr);
}

TEST_F(LoginViewPage, BannersButtonsAndLinksFollowTheirFlags)
{
    MakePage();
    ASSERT_NO_FATAL_FAILURE(Load());
    // libfido2 is there: the security-key sign-in is offered on the credentials step.
    EXPECT_EQ(Shown("SecurityKeySignInBlock"), page->ShowSecurityKeySignIn());
    EXPECT_TRUE(Shown("RememberMeBox"));
    EXPECT_FALSE(Shown("ErrorBanner", true));
    EXPECT_FALSE(Shown("InformationBanner", true));
    // The whole form fits: no scroll bar.
    EXPECT_FALSE(Shown("FormScrollBar"));

    // Server texts stay plain text.
    const QString markup = QStringLiteral("<b>Maintenance</b> at <a href='x'>22:00</a>");
    page->SetInformationMessage(markup);
    Settle();
    EXPECT_TRUE(Shown("InformationBanner"));
    EXPECT_EQ(TextOf("InformationText"), markup);
    EXPECT_EQ(Find("InformationText")->property("textFormat").toInt(), int(Qt::PlainText));

    // A directory login now called a plain account: error, forget link.
    services->DirectoryPins().Pin(QStringLiteral("tech@example.test"));
    page->SetPassword(QStringLiteral("pw"));
    Run(page->SubmitAsync());
    Settle();
    ASSERT_TRUE(page->ShowForgetDirectoryLogin());
    EXPECT_TRUE(Shown("ErrorBanner"));
    EXPECT_EQ(TextOf("ErrorText"), AuthTexts::DirectoryPinned());
    EXPECT_EQ(Find("ErrorText")->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_TRUE(Shown("ForgetDirectoryLoginLink"));
    ASSERT_NO_FATAL_FAILURE(Picture(QStringLiteral("banners")));
    // At the window's smallest size the form scrolls instead of being cut.
    view->setSize(QSizeF(980, 600));
    quickWindow.resize(980, 600);
    Settle();
    auto* scroller = Find("FormScroller");
    EXPECT_GT(scroller->property("contentHeight").toDouble(), scroller->height());
    EXPECT_EQ(Find("Form")->width(), 380);
    // Its scroll bar is drawn along the right edge, with a thumb to drag.
    auto* bar = Find("FormScrollBar");
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(bar->width(), 0);
    EXPECT_EQ(bar->height(), scroller->height());
    EXPECT_EQ(bar->x() + bar->width(), scroller->width());
    auto* thumb = bar->findChild<QQuickItem*>(QStringLiteral("ScrollThumb"));
    ASSERT_TRUE(thumb);
    EXPECT_GT(thumb->width(), 0);
    EXPECT_GT(thumb->height(), 0);
    // A thumb shorter than its bar means there is something to scroll; as long as the bar, it
    // would say that all is visible.
    EXPECT_LT(thumb->height(), bar->height());
    ASSERT_NO_FATAL_FAILURE(Picture(QStringLiteral("banners-small")));
    // The largest offset is the content height less the visible height: 700 in a height of 600
    // would give 100, which puts the form's end at the lower edge.
    scroller->setProperty("contentY", scroller->property("contentHeight").toDouble() - scroller->height());
    Settle();
    ASSERT_NO_FATAL_FAILURE(Picture(QStringLiteral("banners-small-scrolled")));
    view->setSize(QSizeF(1200, 760));
    quickWindow.resize(1200, 760);
    // Emits the item's signal by name, so its QML handler runs without a mouse position that would
    // depend on the layout.
    QMetaObject::invokeMethod(Find("ForgetDirectoryLoginLink"), "clicked");
    Settle();
    EXPECT_FALSE(Shown("ForgetDirectoryLoginLink"));
    EXPECT_FALSE(Shown("ErrorBanner"));
    EXPECT_EQ(TextOf("InformationText"), LoginTexts::DirectoryLoginForgotten());

    // Two-factor setup required on the portal: its button. While the
    // server is asked, the progress bar runs across the form.
    Route(LoginPath, Refusal(403, QStringLiteral("two_factor_setup_required")));
    page->SetPassword(QStringLiteral("Secret-1"));
    EXPECT_FALSE(Shown("ProgressBar", true));
    QSizeF busyBar;
    // The bar is there only while the submit runs and is hidden again when Run returns, so its
    // size is noted from inside the signal. If it were not visible at that moment, `busyBar` would
    // keep its default width of -1 and the comparison below would fail.
    const auto watch = QObject::connect(page, &LoginViewModel::IsBusyChanged, [&] {
        auto* bar = Find("ProgressBar");
        if (page->IsBusy() && bar && bar->isVisible())
            busyBar = bar->size();
    });
    Run(page->SubmitAsync());
    // The handler refers to local variables, so it must not outlive this test.
    QObject::disconnect(watch);
    Settle();
    EXPECT_EQ(busyBar.width(), Find("Form")->width());
    EXPECT_GT(busyBar.height(), 0);
    EXPECT_FALSE(Shown("ProgressBar"));
    ASSERT_TRUE(page->ShowTwoFactorSetup());
    EXPECT_TRUE(Shown("SetupOnPortalButton"));
    QMetaObject::invokeMethod(Find("SetupOnPortalButton"), "clicked");
    Settle();
    EXPECT_EQ(opened.size(), 1);

    // A code step: no security-key block, and Back returns.
    Reach(Step::TwoFactorCode);
    EXPECT_FALSE(Shown("SecurityKeySignInBlock"));
    EXPECT_FALSE(Shown("SetupOnPortalButton"));
    QMetaObject::invokeMethod(Find("BackButton"), "clicked");
    Settle();
    EXPECT_EQ(page->Step(), Step::Credentials);
    EXPECT_TRUE(Shown("CredentialsRegion"));
}

TEST_F(LoginViewPage, TheSecurityKeyStepAsksThePinAndHidesTheRecoveryLinkForAKeyOnlySignIn)
{
    MakePage();
    ASSERT_NO_FATAL_FAILURE(Load());
    // As a second factor: the recovery code is the way out.
    ASSERT_NO_FATAL_FAILURE(Reach(Step::SecurityKey));
    EXPECT_TRUE(Shown("SecurityKeyPinGroup"));
    EXPECT_TRUE(Shown("SecurityKeyUseRecoveryCodeLink"));
    EXPECT_EQ(TextOf("SecurityKeyUseRecoveryCodeLink"), QStringLiteral("Key not at hand? Use a recovery code"));
    EXPECT_TRUE(Shown("SecurityKeyUseAuthenticatorLink"));
    EXPECT_TRUE(Shown("SecurityKeyUseEmailLink"));
    EXPECT_FALSE(Shown("SecurityKeyWaitingText"));

    // Signing in with the key alone: no second factor to fall back on.
    page->BackToCredentials();
    // The challenge comes from the key options routed in SetUp; no password and no login refusal
    // are involved.
    Run(page->SignInWithSecurityKeyOnlyAsync());
    Settle();
    ASSERT_EQ(page->Step(), Step::SecurityKey);
    ASSERT_TRUE(page->IsSecurityKeyOnly());
    EXPECT_TRUE(Shown("SecurityKeyRegion"));
    EXPECT_TRUE(Shown("SecurityKeyPinGroup"));
    EXPECT_FALSE(Shown("SecurityKeyUseRecoveryCodeLink"));
    EXPECT_TRUE(Find("SecurityKeyPinBox")->hasActiveFocus());
    ASSERT_NO_FATAL_FAILURE(Picture(QStringLiteral("key-only")));
}

// Every message written while the PIN is typed and used.
QStringList* Captured = nullptr;
// Qt takes a plain function as message handler, which cannot carry a list of its own, hence the
// pointer outside. While it is null, messages are dropped.
void Capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (Captured)
        Captured->append(message);
}

TEST_F(LoginViewPage, ThePinIsNeverLoggedOrTraced)
{
    // Stands in for libfido2 and records each PIN it is given, so the test can tell that the PIN
    // was really used. The fixed answer then takes the page down its error path.
    auto keys = std::make_shared<FakeKeys>();
    keys->Answer.Status = Ostrel::Client::SecurityKeys::SecurityKeyStatus::PinInvalid;
    Make(QStringLiteral("tech@example.test"), nullptr, keys);
    ASSERT_NO_FATAL_FAILURE(Load());
    ASSERT_NO_FATAL_FAILURE(Reach(Step::SecurityKey));
    ASSERT_TRUE(Find("SecurityKeyPinBox")->hasActiveFocus());

    QStringList messages;
    Captured = &messages;
    // Debug messages are switched on for all categories, since the PIN would most likely slip out
    // there and a disabled category would hide it.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    // Between this line and the restoring of the old handler there must be no ASSERT: an early
    // return would leave the handler installed and `Captured` pointing to a list that is gone.
    const auto previous = qInstallMessageHandler(&Capture);
    Type(QStringLiteral("90817263"));
    EXPECT_EQ(page->SecurityKeyPin(), QStringLiteral("90817263"));
    Press(Qt::Key_Return);
    Settle();
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    Captured = nullptr;

    // Return leads to one attempt with the key, not to a second one after the refusal.
    ASSERT_EQ(keys->Pins.size(), 1);
    EXPECT_EQ(keys->Pins.last(), QStringLiteral("90817263"));
    EXPECT_EQ(page->ErrorMessage(), AuthTexts::SecurityKeyPinInvalid());
    // The used PIN is gone from the box as well as from the model.
    EXPECT_EQ(TextOf("SecurityKeyPinBox"), QString());
    for (const QString& message : messages)
        EXPECT_FALSE(message.contains(QStringLiteral("90817263"))) << message.toStdString();
}

TEST_F(LoginViewPage, TheRememberBoxIsAbsentWithTheMemoryOnlyStore)
{
    MakePage(std::make_shared<Ostrel::App::Core::Storage::MemoryOnlyTokenStore>());
    ASSERT_NO_FATAL_FAILURE(Load());
    ASSERT_FALSE(page->CanRememberMe());
    EXPECT_TRUE(Shown("CredentialsRegion"));
    // The box is made but hidden: without `unmade`, Shown would fail if it did not exist.
    EXPECT_FALSE(Shown("RememberMeBox"));
}

TEST_F(LoginViewPage, BoxesLimitMaskAndBindBothWays)
{
    MakePage();
    ASSERT_NO_FATAL_FAILURE(Load());
    EXPECT_EQ(Find("EmailBox")->property("placeholderText").toString(), LoginTexts::EmailPlaceholder());

    // The model fills the box, typing fills the model.
    EXPECT_EQ(TextOf("EmailBox"), QStringLiteral("tech@example.test"));
    ASSERT_TRUE(Find("PasswordBox")->hasActiveFocus());
    Type(QStringLiteral("s3cret"));
    EXPECT_EQ(page->Password(), QStringLiteral("s3cret"));
    // The show-password button shows it while toggled on.
    auto* reveal = Find("PasswordBox")->findChild<QQuickItem*>(QStringLiteral("RevealPasswordButton"));
    ASSERT_TRUE(reveal && reveal->isVisible());
    QMetaObject::invokeMethod(reveal, "clicked");
    EXPECT_EQ(Find("PasswordBox")->property("echoMode").toInt(), 0 /* TextInput.Normal */);
    QMetaObject::invokeMethod(reveal, "clicked");
    EXPECT_EQ(Find("PasswordBox")->property("echoMode").toInt(), 2);
    page->SetPassword(QString());
    EXPECT_EQ(TextOf("PasswordBox"), QString());

    // Enter presses the default button: the local check answers at once.
    page->SetEmail(QString());
    Settle();
    Press(Qt::Key_Return);
    Settle();
    EXPECT_EQ(page->ErrorMessage(), LoginTexts::EnterEmailOrLogin());
    EXPECT_TRUE(Shown("ErrorBanner"));
    EXPECT_TRUE(Find("EmailBox")->hasActiveFocus());

    // Every box, its step made once.
    page->SetEmail(QStringLiteral("tech@example.test"));
    // The boxes of the other steps do not exist until their steps were shown, and the table below
    // needs all of them.
    ASSERT_NO_FATAL_FAILURE(MakeEveryStep());
    // The 7 for the two authenticator boxes leaves room for six digits and the space in the
    // middle, as in 123 456. The 63 of the PIN box is the longest PIN that FIDO2 allows.
    const struct {
        const char* box;
        int maximum;
        bool masked;
    } boxes[] = {
        { "EmailBox", 256, false },        { "PasswordBox", 512, true },  { "TwoFactorCodeBox", 7, false },
        { "SecurityKeyPinBox", 63, true }, { "EmailCodeBox", 16, false }, { "SetupCodeBox", 7, false },
        { "RecoveryCodeBox", 40, false },
    };
    for (const auto& b : boxes) {
        auto* box = Find(b.box);
        ASSERT_TRUE(box) << b.box;
        EXPECT_EQ(box->property("maximumLength").toInt(), b.maximum) << b.box;
        EXPECT_EQ(box->property("echoMode").toInt() == 2 /* TextInput.Password */, b.masked) << b.box;
        if (b.masked) {
            EXPECT_EQ(box->property("passwordCharacter").toString(), QString(QChar(0x25CF))) << b.box;
        }
    }
    EXPECT_EQ(Find("TwoFactorCodeBox")->property("placeholderText").toString(), QStringLiteral("123 456"));
    // Only the password has the show-password button.
    EXPECT_FALSE(Find("SecurityKeyPinBox")->findChild<QQuickItem*>(QStringLiteral("RevealPasswordButton"))->isVisible());
}

TEST_F(LoginViewPage, TextsFollowTheLanguage)
{
    MakePage();
    ASSERT_NO_FATAL_FAILURE(Load());
    EXPECT_EQ(TextOf("TitleText"), QStringLiteral("Sign in"));
    // The language is shared by the whole process. It has to be English again at the end, as other
    // tests compare with English texts.
    Ostrel::Localization::CurrentLanguage::Apply(&Ostrel::Localization::AppLanguage::French);
    Settle();
    EXPECT_EQ(TextOf("TitleText"), QStringLiteral("Connexion"));
    EXPECT_EQ(TextOf("TitleText"), LoginTexts::Title());
    Ostrel::Localization::CurrentLanguage::Apply(&Ostrel::Localization::AppLanguage::English);
    Settle();
    EXPECT_EQ(TextOf("TitleText"), QStringLiteral("Sign in"));
}

TEST_F(LoginViewPage, FocusRequestsArePostedAndSelectTheWholeText)
{
    MakePage();
    ASSERT_NO_FATAL_FAILURE(Load());
    // On attach: the model's initial focus, the password for a known e-mail.
    ASSERT_EQ(page->InitialFocus(), Field::Password);
    auto* password = Find("PasswordBox");
    EXPECT_TRUE(password->hasActiveFocus());
    EXPECT_EQ(view->BoxFor(Field::Password), password);

    // A box whose step was never shown is not made: the focus stays where it is.
    emit page->FocusRequested(page, Field::TwoFactorCode);
    Settle();
    EXPECT_TRUE(password->hasActiveFocus());
    EXPECT_EQ(Find("TwoFactorCodeBox"), nullptr);
    EXPECT_EQ(view->BoxFor(Field::TwoFactorCode), nullptr);

    // A box whose region was shown and is hidden again: the same.
    ASSERT_NO_FATAL_FAILURE(Reach(Step::TwoFactorCode));
    page->BackToCredentials();
    Settle();
    ASSERT_TRUE(password->hasActiveFocus());
    emit page->FocusRequested(page, Field::TwoFactorCode);
    Settle();
    EXPECT_TRUE(password->hasActiveFocus());
    ASSERT_TRUE(Find("TwoFactorCodeBox"));
    EXPECT_FALSE(Find("TwoFactorCodeBox")->hasActiveFocus());
    EXPECT_FALSE(Shown("TwoFactorCodeRegion"));

    // The recovery code: its box, its whole text selected, once the queue runs.
    ASSERT_NO_FATAL_FAILURE(Reach(Step::RecoveryCode));
    auto* recovery = Find("RecoveryCodeBox");
    page->SetRecoveryCode(QStringLiteral("k7d2-9xq4"));
    password->forceActiveFocus();  // hidden now; only to move the focus off
    // Reach has already put the focus on the recovery box. It must be elsewhere first, or the
    // checks below would pass without the request doing anything.
    Find("SubmitButton")->forceActiveFocus();
    ASSERT_FALSE(recovery->hasActiveFocus());
    emit page->FocusRequested(page, Field::RecoveryCode);
    // Still unfocused right after the signal: the move is posted, not made inside the call.
    EXPECT_FALSE(recovery->hasActiveFocus());
    Settle();
    EXPECT_TRUE(recovery->hasActiveFocus());
    EXPECT_EQ(recovery->property("selectedText").toString(), QStringLiteral("k7d2-9xq4"));

    // Any other value means the recovery-code box.
    Find("SubmitButton")->forceActiveFocus();
    emit page->FocusRequested(page, static_cast<Field>(42));
    Settle();
    EXPECT_TRUE(recovery->hasActiveFocus());
    EXPECT_EQ(view->BoxFor(static_cast<Field>(42)), recovery);
}

TEST_F(LoginViewPage, ANewDataContextTakesItsInitialFocusAndDropsTheOldOne)
{
    MakePage();
    ASSERT_NO_FATAL_FAILURE(Load());
    LoginViewModel* first = page;
    // Made without an e-mail, so its initial focus differs from that of the first model and shows
    // which one the view follows. The test deletes it itself at the end.
    auto* second = new LoginViewModel(navigator.get(), std::nullopt, std::nullopt, window.get());
    ASSERT_EQ(second->InitialFocus(), Field::Email);
    view->SetPage(second);
    Settle();
    EXPECT_EQ(view->Model(), second);
    EXPECT_TRUE(Find("EmailBox")->hasActiveFocus());
    EXPECT_EQ(TextOf("EmailBox"), QString());

    // The old model's requests are no longer followed.
    emit first->FocusRequested(first, Field::Password);
    Settle();
    EXPECT_TRUE(Find("EmailBox")->hasActiveFocus());

    // Another kind of data context: no model, nothing moves.
    QObject other;
    view->SetPage(&other);
    Settle();
    EXPECT_EQ(view->Model(), nullptr);
    emit second->FocusRequested(second, Field::Password);
    Settle();
    EXPECT_FALSE(Find("PasswordBox")->hasActiveFocus());
    // Back to the fixture's own page before `second` is deleted and `other` goes out of scope, so
    // that the view is not left with a page that is gone.
    view->SetPage(first);
    Settle();
    delete second;
}

} // namespace
} // namespace LoginModelTest
