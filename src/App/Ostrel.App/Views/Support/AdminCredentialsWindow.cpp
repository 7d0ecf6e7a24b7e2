/*
 * Builds a credentials dialog from its markup and runs one send at a time from it. Creating the
 * component runs componentComplete, which finds the controls by name and connects them; Create
 * then adds the send operation and the texts before the caller gets the window. A click leads to
 * SendAsync, which suspends while the operation runs and may resume after the window is gone, so
 * it shares a flag that the destructor clears. A failure text keeps the dialog open, success
 * closes it.
 */
#include "AdminCredentialsWindow.h"

#include "App/Ostrel.App/Themes/BrandIcon.h"
#include "App/Ostrel.App/Themes/WindowPlacement.h"
#include "common/SecretText.h"
#include "common/Tasks.h"
#include "localization/TextCatalog.h"

#include <QQmlComponent>
#include <QQmlEngine>

namespace Ostrel::App::Views {

QUrl AdminCredentialsWindow::FileUrl()
{
    return QUrl(QStringLiteral("qrc:/Ostrel/App/Views/Support/AdminCredentialsWindow.qml"));
}

std::unique_ptr<AdminCredentialsWindow> AdminCredentialsWindow::Create(
    QQmlEngine& engine, QWindow* owner, const QString& target, const QString& warning, SendOperation send)
{
    QQmlComponent component(&engine, FileUrl());
    std::unique_ptr<QObject> made(component.create(engine.rootContext()));
    auto* window = qobject_cast<AdminCredentialsWindow*>(made.get());
    // Null both when the markup fails to load and when its root is another type; `made` then
    // deletes whatever was created.
    if (!window) {
        qWarning("AdminCredentialsWindow: %s", qPrintable(component.errorString()));
        return nullptr;
    }
    made.release();
    // Keeps the QML engine from deleting the window: the returned pointer is its owner, and the
    // transient parent set below takes no ownership.
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    window->m_send = std::move(send);
    if (QQuickItem* item = window->Control(QStringLiteral("Target")))
        item->setProperty("text", target);
    if (QQuickItem* item = window->Control(QStringLiteral("TargetWarning"))) {
        item->setProperty("text", warning);
        item->setVisible(!warning.isEmpty());
    }
    if (owner)
        window->setTransientParent(owner);
    // Set before the window is shown, since a change of modality has no effect on a visible one.
    window->setModality(Qt::WindowModal);
    return std::unique_ptr<AdminCredentialsWindow>(window);
}

AdminCredentialsWindow::AdminCredentialsWindow(QWindow* parent)
    : QQuickWindow(parent)
{
    setIcon(Themes::BrandIcon());
}

// A suspended SendAsync holds its own reference to the flag, so it can still read it once the
// members are gone.
AdminCredentialsWindow::~AdminCredentialsWindow()
{
    *m_alive = false;
    ClearPassword();
}

QQuickItem* AdminCredentialsWindow::Control(const QString& name) const
{
    return findChild<QQuickItem*>(name);
}

// Signals are connected by their text and values read as properties, so the controls' C++ types
// need not be known here. A control that is missing stays null and its wiring is skipped.
void AdminCredentialsWindow::componentComplete()
{
    m_verified = Control(QStringLiteral("Verified"));
    m_user = Control(QStringLiteral("User"));
    m_domain = Control(QStringLiteral("Domain"));
    m_password = Control(QStringLiteral("Password"));
    m_status = Control(QStringLiteral("Status"));
    m_submit = Control(QStringLiteral("Submit"));
    if (m_verified)
        connect(m_verified, SIGNAL(checkedChanged()), this, SLOT(OnVerifiedChanged()));
    if (m_submit) {
        m_submit->setEnabled(false);
        connect(m_submit, SIGNAL(clicked()), this, SLOT(OnSubmitClicked()));
    }
    if (QQuickItem* cancel = Control(QStringLiteral("Cancel")))
        connect(cancel, SIGNAL(clicked()), this, SLOT(close()));
    if (m_status)
        m_status->setVisible(false);
}

void AdminCredentialsWindow::OnVerifiedChanged()
{
    if (m_submit && m_verified)
        m_submit->setEnabled(m_verified->property("checked").toBool());
}

void AdminCredentialsWindow::OnSubmitClicked()
{
    FireAndForget(SendAsync(), QStringLiteral("AdminCredentialsWindow.Send"));
}

QCoro::Task<void> AdminCredentialsWindow::SendAsync()
{
    // The disabled button alone does not stop a second send: toggling Verified during one enables
    // Submit again through OnVerifiedChanged. m_sending does, as nothing suspends between this
    // test and its assignment.
    if (!m_send || m_sending || !m_verified || !m_verified->property("checked").toBool() || !m_user || !m_password)
        co_return;
    const QString user = m_user->property("text").toString().trimmed();
    // Not trimmed, unlike the user name: spaces at its ends can belong to it.
    QString password = m_password->property("text").toString();
    if (user.isEmpty() || password.isEmpty()) {
        Wipe(password);
        SetStatus(Localization::TextCatalog::Get(QStringLiteral("ElevationTexts.MissingCredentials")), true);
        co_return;
    }
    m_sending = true;
    if (m_submit)
        m_submit->setEnabled(false);
    const QString domainText = m_domain ? m_domain->property("text").toString().trimmed() : QString();
    // Any empty text becomes a null string, which is how the operation is told that there is no
    // domain.
    const QString domain = domainText.isEmpty() ? QString() : domainText;
    const std::shared_ptr<bool> alive = m_alive;
    // The box lets go of its copy while the send runs; the operation owns the only one.
    ClearPassword();
    std::optional<QString> failure;
    std::exception_ptr error;
    try {
        failure = co_await m_send(user, domain, std::move(password));
    } catch (...) {
        error = std::current_exception();
    }
    Wipe(password);
    // The window may have been deleted during the await, so no member is touched before this test.
    if (!*alive)
        co_return;
    m_sending = false;
    ClearPassword();
    // If Verified was unticked during the send, Submit stays disabled.
    if (m_submit)
        m_submit->setEnabled(!m_verified || m_verified->property("checked").toBool());
    // Held back until here, so that the dialog can be used again before the awaiter gets the
    // exception.
    if (error)
        std::rethrow_exception(error);
    if (failure) {
        SetStatus(*failure, true);
        co_return;
    }
    close();
}

void AdminCredentialsWindow::SetStatus(const QString& text, bool error)
{
    if (!m_status)
        return;
    m_status->setProperty("text", text);
    m_status->setVisible(true);
    QStringList classes { QStringLiteral("small") };
    if (error)
        classes << QStringLiteral("error");
    m_status->setProperty("classes", classes);
}

void AdminCredentialsWindow::ClearPassword()
{
    if (m_password && !m_password->property("text").toString().isEmpty())
        m_password->setProperty("text", QString());
}

bool AdminCredentialsWindow::event(QEvent* event)
{
    const bool handled = QQuickWindow::event(event);
    // Tested after the base class has run, because a close handler can refuse the event. m_closed
    // limits Closed to one emission, even if the window is shown and closed again.
    if (event->type() == QEvent::Close && event->isAccepted() && !m_closed) {
        m_closed = true;
        ClearPassword();
        emit Closed();
    }
    return handled;
}

void AdminCredentialsWindow::showEvent(QShowEvent* event)
{
    if (!m_placed) {
        m_placed = true;
        Themes::CentreOnOwner(*this);
    }
    QQuickWindow::showEvent(event);
}

} // namespace Ostrel::App::Views
