/*
 * Turns a request to focus a field into a queued event and, when that event arrives, into keyboard
 * focus on the matching box. Requests come from the model's signal, from a model set while the
 * view is in a window, and from the view entering a window with a model already set; all three
 * meet in PostFocus. The box is looked up on delivery, so it may still be created after the
 * request.
 */
#include "LoginView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickWindow>

#include <array>

namespace Ostrel::App::Views {

namespace {

using LoginField = ViewModels::LoginViewModel::LoginField;

// The order must match BoxIndex: TwoFactorCode gives 2, and entry 2 is TwoFactorCodeBox.
// Reordering one without the other sends the focus to the wrong box.
constexpr std::array<const char*, 7> BoxNames { "EmailBox",     "PasswordBox",  "TwoFactorCodeBox", "SecurityKeyPinBox",
                                                "EmailCodeBox", "SetupCodeBox", "RecoveryCodeBox" };

std::size_t BoxIndex(LoginField field)
{
    switch (field) {
    case LoginField::Email:
        return 0;
    case LoginField::Password:
        return 1;
    case LoginField::TwoFactorCode:
        return 2;
    case LoginField::SecurityKeyPin:
        return 3;
    case LoginField::EmailCode:
        return 4;
    case LoginField::SetupCode:
        return 5;
    case LoginField::RecoveryCode:
    default:
        return 6;
    }
}

// Registered once per process, so that no other custom event shares the number; the cast in
// event() relies on that.
const QEvent::Type FocusEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class FocusEvent : public QEvent {
public:
    explicit FocusEvent(LoginField field)
        : QEvent(FocusEventType)
        , Field(field)
    {
    }
    LoginField Field;
};

} // namespace

LoginView::LoginView(QQuickItem* parent)
    : QQuickItem(parent)
{
}

void LoginView::SetPage(QObject* page)
{
    if (m_page == page)
        return;
    // Both connections belong to the previous page: left in place, its later destruction would
    // clear the new page.
    disconnect(m_focusConnection);
    disconnect(m_destroyedConnection);
    m_page = page;
    m_model = qobject_cast<ViewModels::LoginViewModel*>(page);
    // A page deleted under the view leaves no binding on a dangling object.
    if (page)
        m_destroyedConnection = connect(page, &QObject::destroyed, this, [this] {
            m_page = nullptr;
            m_model = nullptr;
            emit PageChanged();
        });
    if (m_model) {
        m_focusConnection = connect(m_model, &ViewModels::LoginViewModel::FocusRequested, this,
                                    &LoginView::OnFocusRequested);
        // Without a window the initial focus is left to itemChange, which posts it once the view
        // enters one.
        if (window())
            PostFocus(m_model->InitialFocus());
    }
    emit PageChanged();
}

void LoginView::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // The window is null when the view leaves its scene, and nothing is posted then.
    if (change == ItemSceneChange && value.window && m_model)
        PostFocus(m_model->InitialFocus());
}

QQuickItem* LoginView::BoxFor(LoginField field) const
{
    return findChild<QQuickItem*>(QLatin1String(BoxNames[BoxIndex(field)]));
}

void LoginView::OnFocusRequested(QObject*, LoginField field)
{
    PostFocus(field);
}

void LoginView::PostFocus(LoginField field)
{
    QCoreApplication::postEvent(this, new FocusEvent(field), Qt::LowEventPriority);
}

bool LoginView::event(QEvent* event)
{
    if (event->type() == FocusEventType) {
        Focus(static_cast<FocusEvent*>(event)->Field);
        return true;
    }
    return QQuickItem::event(event);
}

void LoginView::Focus(LoginField field)
{
    QQuickItem* box = BoxFor(field);
    if (!box)
        return;
    // A box of a hidden region takes no focus: the caret stays where it is.
    if (box->window() && box->isVisible())
        box->forceActiveFocus(Qt::OtherFocusReason);
    // The whole text, so that a wrong code is overtyped at once.
    QMetaObject::invokeMethod(box, "selectAll");
}

} // namespace Ostrel::App::Views
