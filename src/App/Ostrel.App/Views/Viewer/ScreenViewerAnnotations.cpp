// Annotation mode in the viewer: the controls that switch it, its bar, its
// keys, and how it follows the session, its screens and the remote input.
#include "ScreenViewerView.h"

#include "App/Ostrel.App/Views/Viewer/AnnotationBar.h"
#include "App/Ostrel.App/Views/Viewer/RemoteInput.h"
#include "App/Ostrel.App/Views/Viewer/ScreenAnnotations.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "localization/TextCatalog.h"

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlinfo.h>

namespace Ostrel::App::Views {

namespace {

// The key is given without its section: "Limit" looks up "AnnotationTexts.Limit".
QString AnnotationText(const char* key)
{
    return Localization::TextCatalog::Get(QStringLiteral("AnnotationTexts.") + QString::fromLatin1(key));
}

// Starts hidden; UpdateAnnotationMode shows it once the session allows annotation. AnnotateToggle
// searches this text for "checkable: true", so rewording that line would silently drop the
// toolbar's icon class.
constexpr const char* ToggleQml = R"(
import QtQuick
import Ostrel.App.Themes
import Ostrel.Localization
ToolButton {
    checkable: true
    visible: false
    iconKind: "crayon"
    iconSize: 16
    Accessible.name: Tr.text("AnnotationTexts.Annotate")
    toolTip: Tr.text("AnnotationTexts.AnnotateTip")
}
)";

constexpr const char* MenuItemQml = R"(
import QtQuick
import Ostrel.App.Themes
import Ostrel.Localization
MenuItem {
    objectName: "MenuAnnotate"
    checkable: true
    visible: false
    text: Tr.text("AnnotationTexts.Annotate")
    toolTip: Tr.text("AnnotationTexts.AnnotateTip")
}
)";

constexpr const char* BarUrl = "qrc:/Ostrel/App/Views/Viewer/AnnotationBar.qml";

// Made in the view's own context, so that the kit and the texts resolve.
template <typename T> T* MakeItem(QQuickItem* owner, const QByteArray& qml, const QUrl& url)
{
    // Yields null without an engine, or when the QML fails to load or has another root type.
    // Callers must cope with a missing item.
    QQmlEngine* engine = qmlEngine(owner);
    if (!engine)
        return nullptr;
    QQmlComponent component(engine);
    // With inline QML the url is not loaded; it only serves as the base for relative paths and as
    // the name in error messages.
    if (qml.isEmpty())
        component.loadUrl(url);
    else
        component.setData(qml, url);
    QObject* made = component.create(qmlContext(owner));
    auto* item = qobject_cast<T*>(made);
    // Covers both a failed creation, where made is null and the delete does nothing, and a root
    // object of the wrong type, which has to be destroyed here.
    if (!item) {
        qmlWarning(owner) << component.errorString();
        delete made;
        return nullptr;
    }
    // The C++ parent owns the item, so the QML garbage collector must not take it. This parent
    // only governs lifetime; the item is not drawn until a caller gives it a parentItem.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setParent(owner);
    return item;
}

// Tested by class name, as Qt has no public headers for these types. Derived controls such as
// TextField and TextArea match too.
bool IsTextSource(const QQuickItem* item)
{
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

} // namespace

AnnotationBar* ScreenViewerView::AnnotationTools() const
{
    return qobject_cast<AnnotationBar*>(m_annotationBar.data());
}

// Only levels 1 and 2 allow annotation. Without a session, or at any other level such as 0 or 3,
// it is unavailable.
bool ScreenViewerView::AnnotationsAvailable() const
{
    if (!m_session)
        return false;
    const std::int32_t level = m_session->AnnotationLevel();
    return level == 1 || level == 2;
}

// Runs once; the guard keeps a second call from doubling the connections and controls. The
// annotations come first, because the bar, the toggles and the final UpdateAnnotationMode all work
// on them.
void ScreenViewerView::InitializeAnnotations()
{
    if (m_annotations)
        return;
    // The callbacks read the view's members at each call, so they follow a session or screen list
    // that is replaced later. A screen is matched by its Index field and not by its place in the
    // list; an unknown index gives nullopt.
    m_annotations = std::make_unique<ScreenAnnotations>([this] { return m_session.get(); },
        [this](int index) -> std::optional<Contracts::Screen::ScreenInfo> {
            for (const Contracts::Screen::ScreenInfo& screen : std::as_const(m_screens))
                if (screen.Index == index)
                    return screen;
            return std::nullopt;
        },
        [this] { return m_time->CreateUiTimer(); });
    connect(&m_annotations->Board(), &Core::Realtime::AnnotationBoard::Changed, this,
        &ScreenViewerView::UpdateAnnotationBar);
    connect(m_annotations.get(), &ScreenAnnotations::LimitReached, this,
        [this] { ShowNotice(AnnotationText("Limit")); });
    connect(m_annotations.get(), &ScreenAnnotations::StopRequested, this, [this] { SetAnnotating(false, true); });
    for (ScreenSurface* surface : AllSurfaces())
        m_annotations->Attach(surface);

    AnnotationBar* bar = MakeItem<AnnotationBar>(this, {}, QUrl(QString::fromLatin1(BarUrl)));
    m_annotationBar = bar;
    if (bar) {
        bar->setVisible(false);
        connect(bar, &AnnotationBar::ToolChosen, this, [this](Contracts::Screen::AnnotationTool tool) {
            ChangeAnnotations([tool](Core::Realtime::AnnotationBoard& board) { board.SetTool(tool); });
        });
        connect(bar, &AnnotationBar::ColorChosen, this, [this](Contracts::Screen::AnnotationColor color) {
            ChangeAnnotations([color](Core::Realtime::AnnotationBoard& board) { board.SetColor(color); });
        });
        connect(bar, &AnnotationBar::UndoClicked, this,
            [this] { ChangeAnnotations([](Core::Realtime::AnnotationBoard& board) { board.Undo(); }); });
        connect(bar, &AnnotationBar::ClearClicked, this,
            [this] { ChangeAnnotations([](Core::Realtime::AnnotationBoard& board) { board.Clear(); }); });
        connect(bar, &AnnotationBar::StopClicked, this, [this] { SetAnnotating(false, true); });
        // Just beneath the floating bar.
        if (m_videoHost) {
            bar->setParentItem(m_videoHost);
            // stackBefore only works between siblings, hence the check that both bars share the
            // video host. The annotation bar is then painted under the floating one.
            if (m_floatingBar && m_floatingBar->parentItem() == m_videoHost)
                bar->stackBefore(m_floatingBar);
        }
        UpdateAnnotationBar();
    }

    m_annotateToggle = AnnotateToggle(true);
    m_floatingAnnotateToggle = AnnotateToggle(false);
    InsertAfter(m_inputBox, m_annotateToggle);
    InsertAfter(m_floatingInputBox, m_floatingAnnotateToggle);

    m_menuAnnotate = MakeItem<QQuickItem>(this, MenuItemQml, QUrl(QStringLiteral("qrc:/ScreenViewerAnnotate.qml")));
    if (m_menuAnnotate) {
        connect(m_menuAnnotate, SIGNAL(triggered()), this, SLOT(OnAnnotateMenuTriggered()));
        QObject* menu = findChild<QObject*>(QStringLiteral("ActionsMenu"));
        int anchor = -1;
        // Looks for the remote input entry to place the new one right behind it: found at 3, the
        // entry goes in at 4. If the menu or that entry is missing, anchor stays -1 and nothing is
        // inserted. The menu is reached by method name, as its C++ type is not public.
        if (menu && m_menuInput) {
            const int count = menu->property("count").toInt();
            for (int i = 0; i < count && anchor < 0; ++i) {
                QQuickItem* item = nullptr;
                QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
                if (item == m_menuInput.data())
                    anchor = i;
            }
        }
        if (anchor >= 0) {
            QMetaObject::invokeMethod(menu, "insertItem", Q_ARG(int, anchor + 1), Q_ARG(QQuickItem*, m_menuAnnotate.data()));
            connect(menu, SIGNAL(aboutToShow()), this, SLOT(OnAnnotateMenuOpening()));
        }
    }

    // Taking or leaving the keyboard and mouse ends annotation.
    if (m_inputBox)
        connect(m_inputBox, SIGNAL(checkedChanged()), this, SLOT(OnAnnotationInputToggled()));
    // Gives the controls just made their first visibility and checked state.
    UpdateAnnotationMode();
}

QQuickItem* ScreenViewerView::AnnotateToggle(bool forToolbar)
{
    QByteArray qml(ToggleQml);
    if (forToolbar)
        qml.replace("checkable: true", "checkable: true\n    classes: [\"icon\"]");
    auto* toggle = MakeItem<QQuickItem>(this, qml, QUrl(QStringLiteral("qrc:/ScreenViewerAnnotateToggle.qml")));
    if (toggle)
        connect(toggle, SIGNAL(checkedChanged()), this, SLOT(OnAnnotateToggled()));
    return toggle;
}

// Child order decides the position within a Row and also the paint order, so stacking the item
// after the anchor puts it next to it. Nothing happens when either item is missing or the anchor
// has no parent item.
void ScreenViewerView::InsertAfter(QQuickItem* anchor, QQuickItem* added)
{
    if (!anchor || !added || !anchor->parentItem())
        return;
    added->setParentItem(anchor->parentItem());
    added->stackAfter(anchor);
}

void ScreenViewerView::OnAnnotateToggled()
{
    // Set while SyncAnnotateToggles writes the checked state, so only a change made by the user
    // goes further.
    if (m_syncingAnnotateToggles)
        return;
    if (auto* toggle = qobject_cast<QQuickItem*>(sender()))
        SetAnnotating(toggle->property("checked").toBool(), true);
}

void ScreenViewerView::OnAnnotateMenuTriggered()
{
    // Decided from the actual mode and not from the entry's own check mark, which a checkable item
    // flips by itself when triggered.
    SetAnnotating(!(m_annotations && m_annotations->Active()), true);
}

// The entry is not kept in step by SyncAnnotateToggles, so its check mark is refreshed each time
// the menu is about to open.
void ScreenViewerView::OnAnnotateMenuOpening()
{
    if (m_menuAnnotate)
        m_menuAnnotate->setProperty("checked", m_annotations && m_annotations->Active());
}

void ScreenViewerView::OnAnnotationInputToggled()
{
    SetAnnotating(false, true);
}

// The one place where the mode is switched; toggles, menu, bar and session changes all come
// through here. A request to switch on is turned into off when annotation is unavailable or the
// view is closing.
void ScreenViewerView::SetAnnotating(bool on, bool focus)
{
    if (!m_annotations)
        return;
    const bool wanted = on && AnnotationsAvailable() && !m_closing;
    if (wanted != m_annotations->Active()) {
        if (wanted) {
            // Done before the mode changes and before UpdateInputMode, so the input is still in
            // its previous state when it lets go.
            m_input->ReleaseAll();
            m_input->HideGuide();
        }
        m_annotations->SetActive(wanted);
        if (m_annotationBar)
            m_annotationBar->setVisible(wanted);
        UpdateAnnotationBar();
        if (wanted)
            ShowNotice(AnnotationText("Started"));
        UpdateInputMode();
        if (focus)
            FocusScreen();
    }
    // Also runs when nothing changed. A refused click has already checked its toggle: wanted is
    // false, Active() is false, and this unchecks it again.
    SyncAnnotateToggles();
}

void ScreenViewerView::UpdateAnnotationMode()
{
    if (!m_annotations)
        return;
    // Strokes belong to one session and one set of screens. When either differs from what was last
    // seen, the board is reset and the new pair remembered.
    if (m_session.get() != m_annotatedSession || m_screens != m_annotatedScreens) {
        m_annotations->Board().Reset();
        m_annotatedSession = m_session.get();
        m_annotatedScreens = m_screens;
    }
    const bool available = AnnotationsAvailable();
    if (!available && m_annotations->Active()) {
        SetAnnotating(false, true);
        return;
    }
    for (QQuickItem* item : { m_menuAnnotate.data(), m_floatingAnnotateToggle.data(), m_annotateToggle.data() })
        if (item)
            item->setVisible(available);
    SyncAnnotateToggles();
}

void ScreenViewerView::SyncAnnotateToggles()
{
    const bool active = m_annotations && m_annotations->Active();
    // Writing "checked" emits checkedChanged at once and so re-enters OnAnnotateToggled. The flag
    // makes that call return, and the local struct lowers it however the function is left.
    m_syncingAnnotateToggles = true;
    struct Lower {
        bool& flag;
        ~Lower() { flag = false; }
    } lower { m_syncingAnnotateToggles };
    for (QQuickItem* toggle : { m_annotateToggle.data(), m_floatingAnnotateToggle.data() })
        if (toggle)
            toggle->setProperty("checked", active);
}

// The common path of the bar's tool, colour, undo and clear buttons. The click took the focus to
// the bar, so it is handed back to the screen afterwards.
void ScreenViewerView::ChangeAnnotations(const std::function<void(Core::Realtime::AnnotationBoard&)>& change)
{
    if (!m_annotations)
        return;
    change(m_annotations->Board());
    UpdateAnnotationBar();
    FocusScreen();
}

void ScreenViewerView::UpdateAnnotationBar()
{
    AnnotationBar* bar = AnnotationTools();
    if (!m_annotations || !bar)
        return;
    const auto& board = m_annotations->Board();
    // The last argument tells whether there is any stroke: after undoing the only one it is false.
    bar->Show(board.Tool(), board.Color(), !board.Strokes().isEmpty());
}

// True only when the annotations used the key, which is then accepted; otherwise the caller may
// handle it further.
bool ScreenViewerView::OnAnnotationKey(QKeyEvent* event)
{
    if (!m_annotations || !event)
        return false;
    // What is typed in a text field stays there.
    if (m_window && IsTextSource(m_window->activeFocusItem()))
        return false;
    if (!m_annotations->HandleKey(event))
        return false;
    event->accept();
    return true;
}

} // namespace Ostrel::App::Views
