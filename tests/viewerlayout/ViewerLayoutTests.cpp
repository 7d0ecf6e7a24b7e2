// The screen viewer's layout offscreen: the 79 named controls with their
// kind, first state, texts, hints and accessible names; French at once, open
// menus included; the toolbar in the new side variant after a theme change;
// the link dot's colours; a long status cut on one line; the one-way
// microphone and camera toggles and their hints while disabled; the radio
// groups; the pictures of every state in both variants at two sizes.
#include "App/Ostrel.App/Themes/AppThemes.h"
#include "App/Ostrel.App/Themes/VariantScope.h"
#include "App/Ostrel.App/Views/Viewer/ScreenViewerView.h"
#include "chat/ChatSupport.h"
#include "client/ScriptedApi.h"
#include "localization/TextCatalog.h"
#include "viewerlayout/FakeChat.h"
#include "views/ViewPictures.h"

#include <QQuickItemGrabResult>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// A statically linked QML module is registered by its plugin class. Naming the class here keeps
// the linker from dropping it; without that the module's import would not resolve.
Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_ViewerPlugin)

using Ostrel::App::Views::ScreenViewerView;
using Ostrel::Localization::AppLanguage;
using Ostrel::Localization::CurrentLanguage;
using Ostrel::Localization::TextCatalog;
using ViewerLayoutTests::FakeChat;

namespace {

const char* const ViewUrl = "qrc:/Ostrel/App/Views/Viewer/ScreenViewerView.qml";

// The QML type of an object ("ToolButton", "MenuItem", "ScreensPanel", ...).
QString Kind(const QObject* object)
{
    // Three forms are cut down: a QML type such as ToolButton_QMLTYPE_12 gives "ToolButton", a C++
    // class in namespaces gives its last part, and QQuickRowLayout gives "RowLayout".
    QString name = QString::fromLatin1(object->metaObject()->className());
    const qsizetype qml = name.indexOf(QStringLiteral("_QML"));
    // The number after the suffix is handed out at run time, so it must go before names can be
    // compared with the table.
    if (qml > 0)
        return name.left(qml);
    // Section -1 is the part after the last "::", or the whole name when there is none.
    name = name.section(QStringLiteral("::"), -1);
    return name.startsWith(QStringLiteral("QQuick")) ? name.mid(6) : name;
}

// A control's ToolTip: a child, or one inside a Border's content.
QObject* ToolTipObject(const QObject* control)
{
    // The control's own children come first in the list, so its own ToolTip wins over one found in
    // the content.
    QList<QObject*> places = control->children();
    if (auto* content = control->property("contentItem").value<QObject*>())
        places += content->children();
    for (QObject* child : places) {
        // Looks for a part of the name, since a ToolTip styled in QML has a class name with a
        // suffix and a plain one begins with QQuick.
        if (QString::fromLatin1(child->metaObject()->className()).contains(QStringLiteral("ToolTip")))
            return child;
    }
    return nullptr;
}

// A control's hint: its own `toolTip`, else the text of its ToolTip.
QString ToolTipOf(const QObject* control)
{
    // Kit buttons carry an empty `toolTip` when their hint is a ToolTip of their own.
    const QString own = control->property("toolTip").toString();
    // An empty property does not end the search: it falls through to the ToolTip object. A control
    // with neither gives an empty string, which the table writes as "".
    if (!own.isEmpty())
        return own;
    QObject* tip = ToolTipObject(control);
    return tip ? tip->property("text").toString() : QString();
}

// Qt keeps the attached Accessible object as a direct child of its control. Searching the children
// only reads it, where asking for the attached object could create one. A control without it gives
// an empty name.
QString AccessibleName(const QObject* control)
{
    for (const QObject* child : control->children()) {
        if (QString::fromLatin1(child->metaObject()->className()) == QStringLiteral("QQuickAccessibleAttached"))
            return child->property("name").toString();
    }
    return QString();
}

// Headers are texts, submenus' titles.
QString TextOf(const QObject* control)
{
    // A missing property gives an invalid variant, while an empty text is valid. The title is
    // therefore read just where there is no `text` at all, not where the text is empty.
    const QVariant text = control->property("text");
    return text.isValid() ? text.toString() : control->property("title").toString();
}

// Its own visibility: a submenu's is its entry's.
bool Shown(const QObject* control)
{
    // isVisible also takes the parents into account: an entry in a closed menu reads as hidden
    // whatever its own setting, so menus must be opened before this is asked.
    if (const auto* item = qobject_cast<const QQuickItem*>(control))
        return item->isVisible();
    // A Menu is a popup and not an item, hence the property of its own. If it is missing, the
    // control reads as hidden.
    return control->property("entryVisible").toBool();
}

// One control as it must be in a fresh view. In the text columns null means "do not check" and ""
// means "must be empty", so the two cannot be exchanged. The keys serve the language test, which
// looks up the French for each one.
struct Row {
    const char* Name;
    const char* Kind;
    // Read with the menus open and the three hidden containers shown, so it is the control's own
    // state and not that of a closed parent.
    bool Visible;
    // Otherwise 0 for unchecked and 1 for checked.
    int Checked;  // -1: not a checked kind
    // Null where the text has no catalog key to follow, such as "100 %" or an empty status; the
    // language test then skips it.
    const char* TextKey;
    const char* Text;
    const char* TipKey;
    const char* Tip;
    // The defaults let a row end after its hint when no accessible name is to be checked.
    const char* AccessibleKey = nullptr;
    const char* Accessible = nullptr;
};

// Every named control, in look-up order, with its English.
const Row Rows[] = {
    { "Toolbar", "ToolBar", true, -1, nullptr, nullptr, nullptr, nullptr },
    { "MenusPanel", "RowLayout", true, -1, nullptr, nullptr, nullptr, nullptr },
    { "RestartError", "TextBlock", false, -1, nullptr, "", nullptr, nullptr },
    { "RestartCancelButton", "Button", true, -1, "ScreenTexts.Cancel", "Cancel", nullptr, "" },
    { "RestartConfirmButton", "Button", true, -1, "ScreenTexts.Restart", "Restart", nullptr, "" },
    { "ActionsMenuButton", "ToolButton", true, -1, "ScreenTexts.ActionsMenu", "Actions", nullptr, "",
        "ScreenTexts.ActionsMenuName", "Actions menu" },
    { "MenuInput", "MenuItem", true, 0, "ScreenTexts.Input", "Keyboard and mouse", "ScreenTexts.InputMenuTip",
        "Your clicks and keystrokes are sent to the customer's computer (click in the image to start)." },
    { "KeyWindows", "MenuItem", true, -1, "ScreenTexts.KeyWindows", "Windows key (Start menu)", nullptr, "" },
    { "KeyDesktop", "MenuItem", true, -1, "ScreenTexts.KeyDesktop", "Windows + D (show the desktop)", nullptr, "" },
    { "KeyRun", "MenuItem", true, -1, "ScreenTexts.KeyRun", "Windows + R (Run)", nullptr, "" },
    { "KeyExplorer", "MenuItem", true, -1, "ScreenTexts.KeyExplorer", "Windows + E (File Explorer)", nullptr, "" },
    { "KeyAltTab", "MenuItem", true, -1, "ScreenTexts.KeyAltTab", "Alt + Tab (switch windows)", nullptr, "" },
    { "KeyTaskManager", "MenuItem", true, -1, "ScreenTexts.KeyTaskManager", "Ctrl + Shift + Esc (Task Manager)", nullptr,
        "" },
    { "SecureAttentionSeparator", "MenuSeparator", true, -1, nullptr, nullptr, nullptr, nullptr },
    { "MenuSecureAttention", "MenuItem", true, -1, "ScreenTexts.SecureAttention", "Ctrl + Alt + Del",
        "ScreenTexts.SecureAttentionTip",
        "Sends Ctrl + Alt + Del to the customer's computer (or the shortcut Ctrl + Alt + End): secure sequence, "
        "possible only in administrator mode." },
    { "KeyPasteText", "MenuItem", true, -1, "ScreenTexts.PasteKeystrokes", "Paste as keystrokes",
        "ScreenTexts.PasteKeystrokesTip",
        "Types the clipboard text on the customer's computer, character by character, whatever their keyboard layout: "
        "for the UAC prompt or fields that refuse Ctrl+V." },
    { "MenuWakeDisplay", "MenuItem", true, -1, "ScreenTexts.WakeDisplay", "Turn on the customer's monitor",
        "ScreenTexts.WakeDisplayTip",
        "Wakes the customer's screen from sleep, like a slight move of their mouse (nothing is moved or typed): useful "
        "with permanent access, when the image stays black." },
    { "MenuComputerInfo", "MenuItem", true, -1, "ScreenTexts.ComputerInfo", "Computer information…",
        "ScreenTexts.ComputerInfoTip",
        "System, hardware, memory, disks, network and antivirus of the customer's computer, to copy into a ticket." },
    { "MenuTransfer", "Menu", false, -1, "SessionsTexts.TransferSection", "Invite or pass to a colleague",
        "SessionsTexts.TransferHint",
        "Invite: your colleague joins you, with the same screen. Pass: your colleague takes over. They accept in their "
        "console; the customer keeps their consent and sees the name. Only colleagues with Tavrin Console open are "
        "listed." },
    { "MenuLock", "MenuItem", true, -1, "ScreenTexts.Lock", "Lock the customer's session", "ScreenTexts.LockTip",
        "Like Windows + L: the customer unlocks their session with their password; the support session continues." },
    { "MenuRestart", "MenuItem", true, -1, "ScreenTexts.RestartMenu", "Restart the computer…", "ScreenTexts.RestartMenuTip",
        "Restarts the customer's computer; the support session and the screen resume by themselves after the restart." },
    { "MenuClose", "MenuItem", true, -1, "ScreenTexts.CloseScreen", "Close the customer's screen",
        "ScreenTexts.CloseScreenMenuTip", "Stops showing the screen; the chat and files remain available." },
    { "ViewMenuButton", "ToolButton", true, -1, "ScreenTexts.ViewMenu", "View", nullptr, "", "ScreenTexts.ViewMenuName",
        "View menu" },
    { "MenuScreens", "Menu", true, -1, "ScreenTexts.ScreenMenu", "Customer's screen", nullptr, "" },
    { "MenuDetach", "MenuItem", true, -1, "ScreenTexts.Detach", "Detach the displayed screen", "ScreenTexts.DetachMenuTip",
        "Opens this screen in its own window (handy if you have several screens yourself)." },
    { "MenuRefresh", "MenuItem", true, -1, "ScreenTexts.Refresh", "Refresh the screen", "ScreenTexts.RefreshTip",
        "Asks the customer's computer for a full image right away (frozen or damaged image); without an image within 3 "
        "seconds, the screen is reopened." },
    { "MenuFitWindow", "MenuItem", true, 0, "ScreenTexts.FitWindow", "Fit to window", "ScreenTexts.FitWindowTip",
        "The customer's screen fits entirely in the window (reduced or enlarged)." },
    { "MenuActualSize", "MenuItem", true, 0, "ScreenTexts.ActualSize", "Actual size (1:1)", "ScreenTexts.ActualSizeTip",
        "Each pixel of the customer's screen on one pixel of yours: sharp text, the window scrolls if the screen is "
        "larger." },
    { "MenuResolution", "Menu", false, -1, "ResolutionTexts.Menu", "Customer's screen resolution", "ResolutionTexts.MenuTip",
        "Changes the resolution of the customer's screen for the session: the original one comes back on its own when "
        "the screen is closed." },
    { "MenuQualityAutomatic", "MenuItem", true, 0, "ScreenTexts.QualityAutomatic", "Automatic",
        "ScreenTexts.QualityAutomaticTip",
        "Depending on the line: many images per second when it allows, fewer but sharper otherwise." },
    { "MenuQualitySpeed", "MenuItem", true, 0, "ScreenTexts.QualitySpeed", "Prioritize speed", "ScreenTexts.QualitySpeedTip",
        "Always the most images per second and the least delay, less sharp image: to follow the mouse and moving "
        "windows." },
    { "MenuQualityQuality", "MenuItem", true, 0, "ScreenTexts.QualityQuality", "Prioritize quality",
        "ScreenTexts.QualityQualityTip", "Half as many images per second, each one sharper: to read small text or details." },
    { "MenuBackground", "MenuItem", true, 0, "ScreenTexts.PlainBackground", "Black background on the customer's side",
        "ScreenTexts.PlainBackgroundTip",
        "The customer's wallpaper is replaced with black while the screen is displayed: much less bandwidth. It comes "
        "back at the end; uncheck to see it right away." },
    { "MenuFullScreen", "MenuItem", true, -1, "ScreenTexts.FullScreen", "Full screen", nullptr, "" },
    { "MenuCaptureSave", "MenuItem", true, -1, "ScreenTexts.CaptureSave", "Save a screenshot…", "ScreenTexts.CaptureSaveTip",
        "Image of the customer's screen shown here (full resolution, without the pointer), saved as PNG on your "
        "computer." },
    { "MenuCaptureCopy", "MenuItem", true, -1, "ScreenTexts.CaptureCopy", "Copy a screenshot", "ScreenTexts.CaptureCopyTip",
        "The same image, in your clipboard (to paste into a document, a ticket or an email)." },
    { "CommunicationMenuButton", "ToolButton", true, -1, "ScreenTexts.CommunicationMenu", "Communication", nullptr, "",
        "ScreenTexts.CommunicationMenuName", "Communication menu" },
    { "MenuChat", "MenuItem", true, 0, "ScreenTexts.Chat", "Chat", nullptr, "" },
    { "MenuMicrophone", "MenuItem", true, 0, "ScreenTexts.Microphone", "My microphone", nullptr, "" },
    { "MenuCamera", "MenuItem", true, 0, "ScreenTexts.Camera", "My camera", nullptr, "" },
    { "MenuClientCamera", "MenuItem", true, 0, "ScreenTexts.ClientCameraThumbnail", "Customer's camera over the screen",
        "ScreenTexts.ClientCameraThumbnailTip",
        "The customer's camera, in a thumbnail over their screen: drag it to move it, or hide it." },
    { "MenuAudio", "MenuItem", true, 0, "ScreenTexts.ClientAudio", "Sound from the customer's computer",
        "ScreenTexts.ClientAudioMenuTip", "Muting the sound stops its capture on the customer's computer." },
    { "MenuVolume", "MenuItem", true, -1, "ScreenTexts.Volume", "Sound volume…", nullptr, "" },
    { "FilesButton", "ToolButton", true, -1, "ScreenTexts.FilesMenu", "Files", "FilesTexts.OpenFilesTip",
        "Copy and move files between your computer and the customer's (after the customer accepts remote control)" },
    { "LinkDot", "Ellipse", true, -1, nullptr, nullptr, nullptr, nullptr },
    { "RetryButton", "ToolButton", false, -1, "ScreenTexts.Retry", "Retry", nullptr, "" },
    { "RecordingBadge", "Item", false, -1, nullptr, nullptr, "ScreenTexts.RecordingTip",
        "This session is recorded by your organization (screens shown), and the customer knows it.",
        "ScreenTexts.RecordingTip",
        "This session is recorded by your organization (screens shown), and the customer knows it." },
    { "ClientCopyButton", "ToolButton", false, -1, "ScreenTexts.ClientCopyTake", "Get the copy", nullptr, "",
        "ScreenTexts.ClientCopyTake", "Get the copy" },
    { "StatusText", "TextBlock", true, -1, nullptr, "", nullptr, "" },
    { "ScreenPicker", "ComboBox", false, -1, nullptr, nullptr, "ScreenTexts.ScreenPickerTip", "Customer's screen to display" },
    { "DetachButton", "ToolButton", false, -1, nullptr, "", "ScreenTexts.DetachTip", "Detach this screen into its own window",
        "ScreenTexts.Detach", "Detach the displayed screen" },
    { "InputBox", "ToolButton", true, 1, nullptr, "", "ScreenTexts.InputTip",
        "Keyboard and mouse: your clicks and keystrokes are sent to the customer's computer", "ScreenTexts.Input",
        "Keyboard and mouse" },
    { "InputIcon", "LineIcon", true, -1, nullptr, nullptr, nullptr, nullptr },
    { "AudioButton", "ToolButton", true, -1, nullptr, "", "ScreenTexts.AudioTip",
        "Sound from the customer's computer: turn on, mute, adjust the volume", "ScreenTexts.ClientAudio",
        "Sound from the customer's computer" },
    { "AudioIcon", "LineIcon", true, -1, nullptr, nullptr, nullptr, nullptr },
    { "AudioSwitch", "Switch", true, 1, "ScreenTexts.AudioOn", "Customer sound on", nullptr, "" },
    { "VolumeIcon", "LineIcon", true, -1, nullptr, nullptr, nullptr, nullptr },
    { "VolumeSlider", "Slider", true, -1, nullptr, nullptr, nullptr, "" },
    { "VolumeLabel", "TextBlock", true, -1, nullptr, "100 %", nullptr, nullptr },
    { "MicrophoneButton", "CommandToggleButton", true, 0, nullptr, "", nullptr, "", "ScreenTexts.Microphone",
        "My microphone" },
    { "CameraButton", "CommandToggleButton", true, 0, nullptr, "", nullptr, "", "ScreenTexts.Camera", "My camera" },
    { "ChatToggle", "ToolButton", true, 0, nullptr, "", "ScreenTexts.ChatTip", "Chat with the customer and file exchange",
        "ScreenTexts.Chat", "Chat" },
    { "FullScreenButton", "ToolButton", true, -1, nullptr, "", "ScreenTexts.FullScreen", "Full screen",
        "ScreenTexts.FullScreen", "Full screen" },
    { "CloseButton", "ToolButton", true, -1, "ScreenTexts.Close", "Close", "ScreenTexts.CloseTip",
        "Close the customer's screen (the chat and files remain available)", "ScreenTexts.CloseScreen",
        "Close the customer's screen" },
    { "ChatPanel", "Border", false, -1, nullptr, nullptr, nullptr, nullptr },
    { "Chat", "ChatView", true, -1, nullptr, nullptr, nullptr, nullptr },
    { "VideoHost", "Item", true, -1, nullptr, nullptr, nullptr, nullptr },
    { "ScreenScroll", "ScrollView", true, -1, nullptr, nullptr, nullptr, nullptr },
    { "ScreenArea", "ScreensPanel", true, -1, nullptr, nullptr, nullptr, nullptr },
    { "Overlay", "TextBlock", true, -1, nullptr, "", nullptr, nullptr },
    { "ClientCameraThumbnail", "Border", false, -1, nullptr, nullptr, "ScreenTexts.ClientCameraThumbnailTip",
        "The customer's camera, in a thumbnail over their screen: drag it to move it, or hide it." },
    { "ClientCameraView", "CameraView", true, -1, nullptr, nullptr, nullptr, nullptr, "ChatTexts.ClientCamera",
        "Customer's camera" },
    { "HideClientCameraButton", "ToolButton", true, -1, nullptr, "", "ScreenTexts.HideClientCamera",
        "Hide (Communication menu to show it again)", "ScreenTexts.HideClientCamera",
        "Hide (Communication menu to show it again)" },
    { "FloatingBar", "Border", false, -1, nullptr, nullptr, nullptr, nullptr },
    { "FloatingTitle", "TextBlock", true, -1, nullptr, "", nullptr, nullptr },
    { "FloatingInputBox", "ToolButton", true, 0, nullptr, "", "ScreenTexts.Input", "Keyboard and mouse" },
    { "FloatingInputIcon", "LineIcon", true, -1, nullptr, nullptr, nullptr, nullptr },
    { "FloatingClientCopyButton", "ToolButton", false, -1, "ScreenTexts.ClientCopyTake", "Get the copy", nullptr, "",
        "ScreenTexts.ClientCopyTake", "Get the copy" },
    { "ExitFullScreenButton", "ToolButton", true, -1, "ScreenTexts.ExitFullScreen", "Exit full screen", nullptr, "" },
};

// Loads the real view into a window for each test. A test calls Open itself, because the size
// differs and some tests need no view. Members are destroyed in reverse order, so the view goes
// before the window and the engine it lives in.
class ViewerLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Applied before a view exists, so its first texts are the English ones of the table.
        CurrentLanguage::Apply(&AppLanguage::English);
        ViewTest::StartThemes(application, engine);
    }

    void TearDown() override
    {
        // The language belongs to the whole process, not to the fixture. Restoring it here also
        // covers a test that stopped halfway through its French part.
        CurrentLanguage::Apply(&AppLanguage::English);
        // Released while the engine and window still live, before the events below finish what its
        // end has set off.
        view.reset();
        QCoreApplication::processEvents();
        // Outside a running event loop processEvents leaves objects marked by deleteLater alone,
        // so their deletion is asked for by type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Puts a new view into the fixture's window. A failed ASSERT here returns from this helper and
    // not from the test, which then goes on without a usable view.
    void Open(QSize size = QSize(1280, 800))
    {
        QQmlComponent component(&engine, QUrl(QString::fromLatin1(ViewUrl)));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        // The created object belongs to the caller. If the root is not a ScreenViewerView the cast
        // gives null and the next check stops the helper.
        view.reset(qobject_cast<ScreenViewerView*>(component.create()));
        ASSERT_TRUE(view) << component.errorString().toStdString();
        // Sets the visual parent alone; the unique_ptr stays the owner.
        view->setParentItem(window.contentItem());
        // Nothing ties the view's size to the window, so both are set to the same value.
        view->setSize(QSizeF(size));
        window.resize(size);
        window.show();
        Settle();
    }

    // Several rounds, because handling one batch of events can post the next: a changed binding
    // asks for a layout, and that for another update.
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Finds a control through the view's own table of names, so it covers the names of the rows
    // and not the menus that hold them.
    QObject* C(const char* name) const { return view->Control(QString::fromLatin1(name)); }
    // Null for a control that is no item, such as the submenus; use it where an item is certain.
    QQuickItem* I(const char* name) const { return qobject_cast<QQuickItem*>(C(name)); }
    // The menus and flyouts are not among the named controls, so they are sought by object name at
    // any depth below the view.
    QObject* Popup(const char* name) const { return view->findChild<QObject*>(QString::fromLatin1(name)); }

    void OpenPopup(const char* name)
    {
        QObject* popup = Popup(name);
        ASSERT_TRUE(popup) << name;
        // Called by name through the meta-object, which serves menus and plain popups alike
        // without knowing their C++ types.
        QMetaObject::invokeMethod(popup, "open");
        // its entries are placed once the list has laid them out
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Settle handles what is already waiting, while qWait lets real time pass, so timers and
        // frames due within 20 ms get their turn too.
        QTest::qWait(20);
        Settle();
    }

    // Every menu, submenu and flyout open, so that their contents are shown.
    void OpenAll()
    {
        for (const char* name : { "ActionsMenu", "SendKeysMenu", "ViewMenu", "QualityMenu", "CommunicationMenu",
                 "RestartConfirmation", "SoundFlyout" })
            OpenPopup(name);
    }

    // Gives scene coordinates, which are the window's own and so what QTest's mouse functions
    // expect.
    QPoint Centre(QQuickItem* item) const
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    // Reads the colour really drawn at the middle of an item, with whatever lies over or under it.
    QColor PixelAt(QQuickItem* item)
    {
        const QImage image = window.grabWindow();
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        // The grabbed image can have more pixels than the window has units. At a scale of 2 a
        // window 1280 wide gives an image 2560 wide, and x = 100 is read at 100 * 2560 / 1280 =
        // 200.
        return image.pixelColor(int(at.x() * image.width() / window.width()), int(at.y() * image.height() / window.height()));
    }

    Ostrel::App::Themes::ThemeApplication application { nullptr };
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<ScreenViewerView> view;
};

TEST_F(ViewerLayoutTest, EveryNamedControlHasItsKindFirstStateTextsAndHints)
{
    Open();
    // The rows are compared by position below, so the lengths must agree first. A new control
    // needs its row at the same place as in ControlNames.
    ASSERT_EQ(std::size(Rows), ScreenViewerView::ControlNames().size());
    EXPECT_TRUE(view->LookupFailures().isEmpty()) << view->LookupFailures().join(u' ').toStdString();
    // the hidden containers first, then shown to read what they hold
    for (const char* name : { "ChatPanel", "ClientCameraThumbnail", "FloatingBar" }) {
        // The three containers are the one case where the first visibility is checked here, before
        // the test itself changes it.
        EXPECT_FALSE(I(name)->isVisible()) << name;
    }
    for (const char* name : { "ChatPanel", "ClientCameraThumbnail", "FloatingBar" })
        I(name)->setVisible(true);
    // Entries of closed menus would read as hidden, and their ToolTips and texts may not be
    // complete until they have been laid out.
    OpenAll();
    for (std::size_t i = 0; i < std::size(Rows); ++i) {
        const Row& row = Rows[i];
        SCOPED_TRACE(row.Name);
        // Pins the order as well as the names, so a swapped pair is reported at the first row that
        // differs.
        EXPECT_STREQ(row.Name, ScreenViewerView::ControlNames()[i]);
        QObject* control = C(row.Name);
        // Ends the test at a missing control, since the checks after it would read through a null
        // pointer.
        ASSERT_TRUE(control);
        // Shows that the table of names leads to the object that carries the name, not to a
        // neighbour.
        EXPECT_EQ(control->objectName(), QString::fromLatin1(row.Name));
        EXPECT_EQ(Kind(control), QString::fromLatin1(row.Kind));
        // The test has made these three visible itself, so their column, which says false, no
        // longer applies.
        const bool container = QByteArray(row.Name) == "ChatPanel" || QByteArray(row.Name) == "ClientCameraThumbnail"
                               || QByteArray(row.Name) == "FloatingBar";
        if (!container) {
            EXPECT_EQ(Shown(control), row.Visible);
        }
        if (row.Checked >= 0) {
            EXPECT_EQ(control->property("checked").toBool(), row.Checked == 1);
        }
        // The two toggles take their enabled state from a chat, and none is bound yet, so they are
        // left to the tests that bind one. Controls that are no items have no such state to ask
        // for.
        if (auto* item = qobject_cast<QQuickItem*>(control); item && QByteArray(row.Name) != "MicrophoneButton"
                                                             && QByteArray(row.Name) != "CameraButton") {
            EXPECT_TRUE(item->isEnabled());
        }
        // Tests the pointer, not the contents: a row with "" still demands an empty text.
        if (row.Text) {
            EXPECT_EQ(TextOf(control), QString::fromUtf8(row.Text));
        }
        if (row.Tip) {
            EXPECT_EQ(ToolTipOf(control), QString::fromUtf8(row.Tip));
        }
        if (row.Accessible) {
            EXPECT_EQ(AccessibleName(control), QString::fromUtf8(row.Accessible));
        }
    }
    // the numbers and forms the rows leave out
    EXPECT_EQ(C("VolumeSlider")->property("value").toDouble(), 100);
    EXPECT_EQ(C("VolumeSlider")->property("from").toDouble(), 0);
    EXPECT_EQ(C("VolumeSlider")->property("to").toDouble(), 100);
    // With a range of 0 to 100 this gives 21 positions. The keyboard test below relies on the same
    // step.
    EXPECT_EQ(C("VolumeSlider")->property("stepSize").toDouble(), 5);
    EXPECT_EQ(I("ChatPanel")->width(), 380);
    EXPECT_EQ(I("ClientCameraThumbnail")->width(), 224);
    EXPECT_EQ(I("ClientCameraThumbnail")->height(), 168);
    // Expresses the thumbnail in the host's coordinates. Its size was checked just above, so the
    // fixed rectangle is the whole thumbnail.
    const QRectF thumbnail = I("ClientCameraThumbnail")->mapRectToItem(I("VideoHost"), QRectF(0, 0, 224, 168));
    // It sits 16 from the right and bottom edges. With the chat panel showing, the host is 1280 -
    // 380 = 900 wide, so the right edge is at 884.
    EXPECT_EQ(thumbnail.right(), I("VideoHost")->width() - 16);
    EXPECT_EQ(thumbnail.bottom(), I("VideoHost")->height() - 16);
    EXPECT_EQ(C("MenuSecureAttention")->property("gestureText").toString(), QStringLiteral("Ctrl+Alt+End"));
    EXPECT_EQ(C("InputIcon")->property("kind").toString(), QStringLiteral("souris"));
    EXPECT_EQ(C("AudioIcon")->property("kind").toString(), QStringLiteral("son-3"));
    EXPECT_EQ(C("FloatingInputIcon")->property("kind").toString(), QStringLiteral("souris"));
    // These three show texts set at run time. As plain text, a "<b>" in one of them is shown as
    // typed and not taken for markup.
    EXPECT_EQ(C("StatusText")->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(C("Overlay")->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(C("FloatingTitle")->property("textFormat").toInt(), int(Qt::PlainText));
    // the screen area fills the viewport and nothing scrolls yet
    EXPECT_EQ(I("ScreenArea")->width(), I("ScreenScroll")->property("availableWidth").toReal());
    // Equal to the available size, not larger, so there is nothing to scroll in either direction.
    EXPECT_EQ(I("ScreenArea")->height(), I("ScreenScroll")->property("availableHeight").toReal());
    for (const char* bar : { "HorizontalScrollBar", "VerticalScrollBar" }) {
        auto* scrollBar = I("ScreenScroll")->findChild<QQuickItem*>(QString::fromLatin1(bar));
        ASSERT_TRUE(scrollBar) << bar;
        // A disabled bar means that its direction has no room to move in.
        EXPECT_FALSE(scrollBar->isEnabled()) << bar;
    }
}

TEST_F(ViewerLayoutTest, ChatPanelNarrowsTheVideoHostAndOverlayLetsThePointerThrough)
{
    Open();
    // Without the chat the host has the window's full width, and it begins where the toolbar ends.
    EXPECT_EQ(I("VideoHost")->width(), 1280);
    EXPECT_EQ(I("VideoHost")->y(), I("Toolbar")->height());
    I("ChatPanel")->setVisible(true);
    // The panel takes its 380 from the host and does not cover it: 900 remain, and the panel
    // starts at that same x.
    EXPECT_EQ(I("VideoHost")->width(), 1280 - 380);
    EXPECT_EQ(I("ChatPanel")->x(), 1280 - 380);
    // a long message wraps within 520, centred
    I("Overlay")->setProperty("text", QString(40, u'x').replace(u'x', QStringLiteral("word ")));
    // The text is now forty times "word ", 200 characters with a space to break at after each
    // word. Settling lets it be wrapped before the lines are counted.
    Settle();
    EXPECT_LE(I("Overlay")->width(), 520);
    EXPECT_GT(I("Overlay")->property("lineCount").toInt(), 1);
    // One unit of tolerance, since centring an odd width in an even one ends on a half.
    EXPECT_NEAR(I("Overlay")->x() + I("Overlay")->width() / 2, I("VideoHost")->width() / 2, 1);
    // Neither buttons nor hover are accepted, so clicks and moves go on to the screen beneath,
    // even while a message covers it.
    EXPECT_FALSE(I("Overlay")->acceptedMouseButtons());
    EXPECT_FALSE(I("Overlay")->acceptHoverEvents());
}

TEST_F(ViewerLayoutTest, AMissingControlIsReported)
{
    QQmlComponent component(&engine);
    // A view with a single named child, made from the base type so that none of the real layout
    // comes with it.
    component.setData("import QtQuick\nimport Ostrel.App.Views.Viewer\nScreenViewerViewBase { Item { objectName: \"Toolbar\" } }", QUrl());
    std::unique_ptr<ScreenViewerView> bare(qobject_cast<ScreenViewerView*>(component.create()));
    ASSERT_TRUE(bare) << component.errorString().toStdString();
    // The 79 expected names less the one that is there. The number moves with the length of
    // ControlNames.
    EXPECT_EQ(bare->LookupFailures().size(), 78);
    EXPECT_FALSE(bare->LookupFailures().contains(QStringLiteral("Toolbar")));
    EXPECT_TRUE(bare->Control(QStringLiteral("Toolbar")));
    // A name that was not found gives null and no error, which is why LookupFailures has to be
    // checked.
    EXPECT_FALSE(bare->Control(QStringLiteral("MenusPanel")));
}

TEST_F(ViewerLayoutTest, FrenchChangesEveryHeaderHintAndAccessibleNameAtOnceOpenMenusIncluded)
{
    Open();
    OpenAll();
    // Makes sure that the menu is open before the switch; otherwise the test would say nothing
    // about open menus.
    ASSERT_TRUE(Popup("ActionsMenu")->property("visible").toBool());
    // No Settle follows: the texts must have changed by the time Apply returns.
    CurrentLanguage::Apply(&AppLanguage::French);
    int changed = 0;
    for (const Row& row : Rows) {
        SCOPED_TRACE(row.Name);
        QObject* control = C(row.Name);
        if (row.TextKey) {
            // Read after the switch, so the catalog answers in French, and the control must agree
            // with it.
            const QString french = TextCatalog::Get(QString::fromLatin1(row.TextKey));
            EXPECT_EQ(TextOf(control), french);
            // Some words may be the same in both languages, so a text that stays equal is no
            // failure. The differing ones are counted instead.
            changed += french != QString::fromUtf8(row.Text);
        }
        if (row.TipKey) {
            const QString french = TextCatalog::Get(QString::fromLatin1(row.TipKey));
            EXPECT_EQ(ToolTipOf(control), french);
            // A hint must differ, which also proves that the catalog changed language; comparing a
            // control with an unchanged catalog would pass for nothing.
            EXPECT_NE(french, QString::fromUtf8(row.Tip));
        }
        if (row.AccessibleKey) {
            EXPECT_EQ(AccessibleName(control), TextCatalog::Get(QString::fromLatin1(row.AccessibleKey)));
        }
    }
    // Keeps the comparisons above from passing with most of the catalog still in English.
    EXPECT_GT(changed, 40);
    // One text written out in full, so that the check does not rest on the catalog alone.
    EXPECT_EQ(TextOf(C("KeyWindows")), QStringLiteral("Touche Windows (menu Démarrer)"));
    // The menu must have changed its texts in place, without closing to rebuild itself.
    EXPECT_TRUE(Popup("ActionsMenu")->property("visible").toBool());
    // the switch's texts follow both its state and the language
    C("AudioSwitch")->setProperty("checked", false);
    // The row for this switch has the "on" text; turned off, it takes another one, and in the
    // language now in force.
    EXPECT_EQ(TextOf(C("AudioSwitch")), QStringLiteral("Son du client coupé"));
}

TEST_F(ViewerLayoutTest, AThemeChangeRedrawsTheToolbarInTheNewSideVariantAndKeepsTheBrandMark)
{
    using namespace Ostrel::App::Themes;
    Open();
    QQuickItem* mark = nullptr;
    // The mark is not among the named controls, so it is picked out by its `art` property.
    // Children without that property give an empty string and are passed over.
    for (QQuickItem* item : I("MenusPanel")->childItems()) {
        if (item->property("art").toString() == QStringLiteral("TnMarkImage"))
            mark = item;
    }
    ASSERT_TRUE(mark);
    const auto sideOf = [](QObject* o) { return VariantScope::InForce(o); };
    // The palette is read from the toolbar's own scope, because the side can be in a different
    // variant from the rest of the view.
    auto* toolbarScope = qobject_cast<VariantScope*>(qmlAttachedPropertiesObject<VariantScope>(I("Toolbar")));
    ASSERT_TRUE(toolbarScope);
    QSet<QString> sides;
    QSet<QRgb> colours;
    for (const AppThemeVariant& row : AppThemes::All()) {
        // Goes through the families in each brightness on the same open view, so the toolbar has
        // to follow a change and not merely start out right.
        ThemeManager::Current().Change(
            { row.Family, row.IsDark ? Ostrel::Client::ThemeBrightness::Dark : Ostrel::Client::ThemeBrightness::Light });
        Settle();
        // Asked again after each change, as the side's key depends on the theme now in force.
        const QString side = ThemeManager::Current().SideVariantKey();
        SCOPED_TRACE(side.toStdString());
        // Four controls from different places: the toolbar, the full-screen bar and the camera
        // thumbnail. Each must be in the side variant, hidden parents or not.
        EXPECT_EQ(sideOf(I("CloseButton")), side);
        EXPECT_EQ(sideOf(I("StatusText")), side);
        EXPECT_EQ(sideOf(I("FloatingTitle")), side);
        EXPECT_EQ(sideOf(I("ClientCameraView")), side);
        // the toolbar is drawn in the side variant's own colour
        const QColor sideBrush = toolbarScope->palette()->value(QStringLiteral("SideBrush")).value<QColor>();
        // The status is empty in a fresh view, so the pixel at its middle shows the toolbar's
        // ground and no letter.
        EXPECT_EQ(PixelAt(I("StatusText")).rgb(), sideBrush.rgb());
        // The mark names the same picture under each theme, while the colours around it change.
        EXPECT_EQ(mark->property("art").toString(), QStringLiteral("TnMarkImage"));
        sides.insert(side);
        colours.insert(sideBrush.rgb());
    }
    // Without more than one variant and colour among the themes, the loop would pass even if the
    // toolbar never changed.
    EXPECT_GT(sides.size(), 1);
    EXPECT_GT(colours.size(), 1);
}

TEST_F(ViewerLayoutTest, TheLinkDotTakesEachClassColourAndTheMutedOneWithout)
{
    Open();
    QQuickItem* dot = I("LinkDot");
    using Ostrel::App::Themes::VariantScope;
    // Taken from the dot's own scope, so the expected colours are those of the variant in which it
    // is drawn.
    const auto* palette = qobject_cast<VariantScope*>(qmlAttachedPropertiesObject<VariantScope>(dot))->palette();
    // Reads the colour anew at each call, after the classes have changed.
    const auto fill = [&] { return dot->property("color").value<QColor>(); };
    // A dot without a class starts muted; the end of the test shows that it goes back to this once
    // its class is taken away.
    EXPECT_EQ(fill(), palette->value(QStringLiteral("SideMutedBrush")).value<QColor>());
    for (const auto& [cls, key] : std::initializer_list<std::pair<const char*, const char*>> {
             { "ok", "SuccessBrush" }, { "warning", "WarningBrush" }, { "failed", "DangerBrush" } }) {
        // Replaces the whole list, so each class is tested alone and not on top of the one before.
        dot->setProperty("classes", QStringList { QString::fromLatin1(cls) });
        Settle();
        EXPECT_EQ(fill(), palette->value(QString::fromLatin1(key)).value<QColor>()) << cls;
    }
    dot->setProperty("classes", QStringList());
    Settle();
    EXPECT_EQ(fill(), palette->value(QStringLiteral("SideMutedBrush")).value<QColor>());
}

TEST_F(ViewerLayoutTest, ALongStatusIsCutOnOneLineAndTheToolbarKeepsItsHeight)
{
    Open(QSize(640, 400));
    // Measured with the status still empty, to be compared after the long text has come in.
    const qreal height = I("Toolbar")->height();
    QQuickItem* status = I("StatusText");
    // The 200 letters at the end have no place to break, so they either are cut or push the
    // toolbar out of shape.
    status->setProperty("text", QStringLiteral("Connected through a relay · 30 images/s · 4.2 Mbit/s · ") + QString(200, u'x'));
    Settle();
    // Cut and on a single line: a wrapped text could also fit the width but would make the toolbar
    // taller.
    EXPECT_TRUE(status->property("truncated").toBool());
    EXPECT_EQ(status->property("lineCount").toInt(), 1);
    EXPECT_EQ(I("Toolbar")->height(), height);
    // it stays inside its column: the close button is still whole on screen
    const QRectF close = I("CloseButton")->mapRectToScene(QRectF(0, 0, I("CloseButton")->width(), I("CloseButton")->height()));
    EXPECT_LE(close.right(), 640);
    // Only the right edge matters here, so a height of 1 will do. The status must end at or before
    // the left side of the close button.
    EXPECT_LE(status->mapRectToScene(QRectF(0, 0, status->width(), 1)).right(), close.left());
}

TEST_F(ViewerLayoutTest, TheMicrophoneToggleRunsItsCommandAndShowsOnlyTheBoundState)
{
    Open();
    FakeChat chat;
    QQuickItem* microphone = I("MicrophoneButton");
    QQuickItem* camera = I("CameraButton");
    // Handed over as a plain QObject pointer: the button reads the chat by property names and
    // needs no type of its own for it.
    microphone->setProperty("dataContext", QVariant::fromValue<QObject*>(&chat));
    camera->setProperty("dataContext", QVariant::fromValue<QObject*>(&chat));
    I("ChatToggle")->setProperty("dataContext", QVariant::fromValue<QObject*>(&chat));
    Settle();
    // Bound to a chat whose command can run, the toggle is enabled.
    EXPECT_TRUE(microphone->isEnabled());
    EXPECT_EQ(microphone->property("iconKind").toString(), QStringLiteral("micro-coupe"));
    EXPECT_EQ(ToolTipOf(microphone), QStringLiteral("Turn on your microphone"));

    // A real click through the window, so the hit test and the button's own handling take part,
    // not just its command.
    QTest::mouseClick(&window, Qt::LeftButton, {}, Centre(microphone));
    EXPECT_EQ(chat.MicrophoneRuns, 1);
    // The camera's counter stays at 0, so the two buttons are not bound to each other's command.
    EXPECT_EQ(chat.CameraRuns, 0);
    // The button does not check itself on a click. It waits for the chat, which might refuse or be
    // slow, and the fake has not changed its state.
    EXPECT_FALSE(microphone->property("checked").toBool());
    EXPECT_FALSE(chat.IsMicrophoneOn);
    chat.Set("IsMicrophoneOn", true);
    chat.Set("MicrophoneIcon", QStringLiteral("micro"));
    // Checked as soon as the chat says so, without a Settle: the binding answers the signal
    // directly.
    EXPECT_TRUE(microphone->property("checked").toBool());
    EXPECT_EQ(microphone->property("iconKind").toString(), QStringLiteral("micro"));
    QTest::mouseClick(&window, Qt::LeftButton, {}, Centre(microphone));
    EXPECT_EQ(chat.MicrophoneRuns, 2);
    // The click ran the command a second time, and the button still shows "on" because the chat
    // has not said otherwise. This also shows that the first click did not break the binding.
    EXPECT_TRUE(microphone->property("checked").toBool());

    QTest::mouseClick(&window, Qt::LeftButton, {}, Centre(camera));
    EXPECT_EQ(chat.CameraRuns, 1);
    EXPECT_FALSE(camera->property("checked").toBool());
    chat.Set("IsCameraOn", true);
    EXPECT_TRUE(camera->property("checked").toBool());

    // the unread badge follows the chat
    auto* badge = I("ChatToggle")->findChild<QQuickItem*>(QStringLiteral("UnreadBadge"));
    ASSERT_TRUE(badge);
    EXPECT_FALSE(badge->isVisible());
    // The badge hangs on HasUnread, and its number is the chat's own label, shown as it is given.
    chat.Set("HasUnread", true);
    chat.Set("UnreadLabel", QStringLiteral("3"));
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->findChild<QQuickItem*>(QStringLiteral("UnreadText"))->property("text").toString(), QStringLiteral("3"));
}

// Over a real chat without voice: the toggles are disabled, their hints
// (the chat's) show all the same, and so does the Files button's.
TEST_F(ViewerLayoutTest, HintsOfDisabledTogglesAndFilesShowOnHover)
{
    Open();
    OstrelTest::ScriptedApi server;
    ChatTests::ChatSessionViewModel chat(server.api, ChatTests::RequestId, std::make_shared<ChatTests::MemoryHistory>(),
        nullptr, ChatTests::Me);
    for (const char* name : { "MicrophoneButton", "CameraButton" })
        I(name)->setProperty("dataContext", QVariant::fromValue<QObject*>(&chat));
    // No chat governs this button, so the test disables it by hand.
    I("FilesButton")->setEnabled(false);
    Settle();
    // Compared with what the chat gives, not with fixed names, so the check holds if the chat
    // changes its icons.
    EXPECT_EQ(I("MicrophoneButton")->property("iconKind").toString(), chat.MicrophoneIcon());
    EXPECT_EQ(I("CameraButton")->property("iconKind").toString(), chat.CameraIcon());
    EXPECT_EQ(ToolTipOf(I("MicrophoneButton")), chat.MicrophoneTip());
    EXPECT_EQ(ToolTipOf(I("CameraButton")), chat.CameraTip());
    for (const char* name : { "MicrophoneButton", "CameraButton", "FilesButton" }) {
        SCOPED_TRACE(name);
        QQuickItem* button = I(name);
        EXPECT_FALSE(button->isEnabled());
        QObject* tip = ToolTipObject(button);
        ASSERT_TRUE(tip);
        // The hint must be closed beforehand, or its opening would prove nothing about the hover.
        EXPECT_FALSE(tip->property("visible").toBool());
        QTest::mouseMove(&window, Centre(button));
        // A hint opens after a delay, so this is waited for and not read at once. `opened` turns
        // true when the opening transition is over.
        EXPECT_TRUE(OstrelTest::WaitUntil([&] { return tip->property("opened").toBool(); })) << name;
        // Far below the toolbar in a window 800 high, so the pointer has left the button.
        QTest::mouseMove(&window, QPoint(640, 700));
        // `visible` stays true until the closing transition ends, so the next button starts with
        // this hint gone.
        EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !tip->property("visible").toBool(); }));
    }
}

TEST_F(ViewerLayoutTest, TheRadioGroupsAreExclusiveAndTheVolumeMovesByPages)
{
    Open();
    const auto checked = [&](const char* name) { return C(name)->property("checked").toBool(); };
    // Both start unchecked. The three clicks go from none to one, to the other and back, so each
    // entry is shown to release the other.
    for (const char* name : { "MenuFitWindow", "MenuActualSize", "MenuFitWindow" }) {
        // a click on an entry closes its menu
        OpenPopup("ViewMenu");
        // Clicked like a user would, since the click itself must set the state.
        QTest::mouseClick(&window, Qt::LeftButton, {}, Centre(I(name)));
        EXPECT_TRUE(checked(name)) << name;
        // Two unequal flags mean that exactly one of them is on.
        EXPECT_NE(checked("MenuFitWindow"), checked("MenuActualSize"));
    }
    OpenPopup("ViewMenu");
    OpenPopup("QualityMenu");
    for (const char* name : { "MenuQualitySpeed", "MenuQualityQuality", "MenuQualityAutomatic" }) {
        // Set by property this time: the group must keep to one choice for a state set by code as
        // well as for a click.
        C(name)->setProperty("checked", true);
        int on = 0;
        for (const char* other : { "MenuQualityAutomatic", "MenuQualitySpeed", "MenuQualityQuality" })
            on += checked(other);
        // Counting catches both faults, an earlier choice left on and a group with none.
        EXPECT_EQ(on, 1) << name;
        EXPECT_TRUE(checked(name));
    }
    // a check item is no radio: two can be on
    C("MenuChat")->setProperty("checked", true);
    // Set after MenuChat, which must stay on; in a radio group this would have released it.
    C("MenuMicrophone")->setProperty("checked", true);
    EXPECT_TRUE(checked("MenuChat"));

    OpenPopup("SoundFlyout");
    QQuickItem* slider = I("VolumeSlider");
    // Key presses go to the item with focus, so the slider needs it before the first one.
    slider->forceActiveFocus();
    // A page is 10 and an arrow is one step of 5. From 100 this goes to 90, then 85; the two pages
    // up would make 105, and the slider stops at 100.
    QTest::keyClick(&window, Qt::Key_PageDown);
    EXPECT_EQ(slider->property("value").toDouble(), 90);
    QTest::keyClick(&window, Qt::Key_Left);
    EXPECT_EQ(slider->property("value").toDouble(), 85);
    QTest::keyClick(&window, Qt::Key_PageUp);
    QTest::keyClick(&window, Qt::Key_PageUp);
    EXPECT_EQ(slider->property("value").toDouble(), 100);
}

TEST_F(ViewerLayoutTest, PicturesOfEveryStateInBothVariantsAndSizes)
{
    OstrelTest::ScriptedApi server;
    ChatTests::ChatSessionViewModel chat(server.api, ChatTests::RequestId, std::make_shared<ChatTests::MemoryHistory>(),
        nullptr, ChatTests::Me);
    chat.SetCanChat(true);
    // One message, so the chat panel has something to show in its picture.
    chat.Receive(ChatTests::Message(QStringLiteral("client"), QStringLiteral("Hello, the printer stopped this morning.")));
    // Also handed to Pictures, so that the view can come to rest whenever the pictures need it.
    const auto settle = [] {
        for (int i = 0; i < 8; ++i)
            QCoreApplication::processEvents();
    };
    // Closes all seven whichever were open, the two submenus ahead of the menus opened before
    // them, so that each picture starts from closed menus.
    const auto close = [&] {
        for (const char* name : { "SendKeysMenu", "QualityMenu", "ActionsMenu", "ViewMenu", "CommunicationMenu",
                 "RestartConfirmation", "SoundFlyout" })
            QMetaObject::invokeMethod(Popup(name), "close");
        settle();
    };
    for (const QSize size : { QSize(1280, 800), QSize(640, 400) }) {
        Open(size);
        // Makes a suffix such as "-1280x800", which keeps the names of the two sizes apart.
        const QString at = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
        // Each round has a new view, so its four chat controls must be bound again; the chat
        // itself goes on through both.
        I("MicrophoneButton")->setProperty("dataContext", QVariant::fromValue<QObject*>(&chat));
        I("CameraButton")->setProperty("dataContext", QVariant::fromValue<QObject*>(&chat));
        I("ChatToggle")->setProperty("dataContext", QVariant::fromValue<QObject*>(&chat));
        I("Chat")->setProperty("dataContext", QVariant::fromValue<QObject*>(&chat));
        I("StatusText")->setProperty("text", QStringLiteral("Connected · direct link · 30 images/s · 4.2 Mbit/s"));
        I("Overlay")->setProperty("text", QStringLiteral("Waiting for the customer's screen… The customer's support "
                                                         "program is starting the screen sharing; it can take a few seconds."));
        settle();
        ViewTest::Pictures(window, QStringLiteral("viewerlayout"), QStringLiteral("empty") + at, settle);

        OpenPopup("ActionsMenu");
        OpenPopup("SendKeysMenu");
        ViewTest::Pictures(window, QStringLiteral("viewerlayout"), QStringLiteral("actions-menu") + at, settle);
        close();
        OpenPopup("ViewMenu");
        OpenPopup("QualityMenu");
        // Set by property, as a click would close the menu that the picture is to show.
        C("MenuFitWindow")->setProperty("checked", true);
        C("MenuQualityAutomatic")->setProperty("checked", true);
        C("MenuBackground")->setProperty("checked", true);
        ViewTest::Pictures(window, QStringLiteral("viewerlayout"), QStringLiteral("view-menu") + at, settle);
        close();
        OpenPopup("CommunicationMenu");
        C("MenuChat")->setProperty("checked", true);
        ViewTest::Pictures(window, QStringLiteral("viewerlayout"), QStringLiteral("communication-menu") + at, settle);
        close();

        I("RestartError")->setProperty("text", QStringLiteral("The customer's computer did not answer: try again."));
        // The error line is hidden in a fresh view, so giving it a text is not enough.
        I("RestartError")->setVisible(true);
        OpenPopup("RestartConfirmation");
        ViewTest::Pictures(window, QStringLiteral("viewerlayout"), QStringLiteral("restart") + at, settle);
        close();
        OpenPopup("SoundFlyout");
        ViewTest::Pictures(window, QStringLiteral("viewerlayout"), QStringLiteral("sound") + at, settle);
        close();

        // Takes the waiting message away, which would otherwise lie over the rest of the pictures.
        I("Overlay")->setProperty("text", QString());
        // every optional toolbar control at once needs the wide window
        const bool wide = size.width() >= 1280;
        // At 640 these are set to hidden, while the recording badge and the link dot are shown at
        // both sizes.
        I("RetryButton")->setVisible(wide);
        I("RecordingBadge")->setVisible(true);
        I("ClientCopyButton")->setVisible(wide);
        I("ScreenPicker")->setVisible(wide);
        I("DetachButton")->setVisible(wide);
        I("LinkDot")->setProperty("classes", QStringList { QStringLiteral("ok") });
        // Gives the chat button its unread badge in the pictures from here on.
        chat.SetUnread(3);
        I("ChatPanel")->setVisible(true);
        I("ChatToggle")->setProperty("checked", true);
        ViewTest::Pictures(window, QStringLiteral("viewerlayout"), QStringLiteral("chat-panel") + at, settle);
        // Each state is undone after its picture, so that the next one shows its own state alone.
        I("ChatPanel")->setVisible(false);
        I("ChatToggle")->setProperty("checked", false);

        I("ClientCameraThumbnail")->setVisible(true);
        ViewTest::Pictures(window, QStringLiteral("viewerlayout"), QStringLiteral("camera-thumbnail") + at, settle);
        I("ClientCameraThumbnail")->setVisible(false);

        I("FloatingBar")->setVisible(true);
        I("FloatingTitle")->setProperty("text", QStringLiteral("Léa Martin — LAPTOP-4F2K"));
        // The full-screen bar has its own button for the copy, apart from the toolbar's, so it
        // must be shown separately.
        I("FloatingClientCopyButton")->setVisible(true);
        ViewTest::Pictures(window, QStringLiteral("viewerlayout"), QStringLiteral("floating-bar") + at, settle);
        // Lets the old view go before Open makes the next one in the same window. After the second
        // size it also ends the view before the chat it is bound to.
        view.reset();
        settle();
    }
}

// Needs no fixture: with no view open there is nothing to close.
TEST(ScreenViewerViewClose, CloseAllCompletesAtOnce)
{
    auto task = ScreenViewerView::CloseAllAsync(std::chrono::milliseconds(3000));
    // Asked right after the call, without running events, so the limit of three seconds must not
    // be waited out when there is nothing to wait for.
    EXPECT_TRUE(task.isReady());
}

} // namespace
