/*
 * Builds a chat's own window from markup and tells the chat view model when it opens, when its
 * microphone toggle counts as shown and when it closes. Create puts the chat in place but shows
 * nothing; the first Show event opens the view, and an activating open or a later press reports
 * the microphone through Watch. Close takes both reports back, on an accepted Close event or in
 * the destructor, whichever comes first.
 */
#include "ChatWindow.h"

#include "ChatView.h"

#include "App/Ostrel.App/Themes/BrandIcon.h"

#include <QQmlComponent>
#include <QQmlEngine>

namespace Ostrel::App::Views {

QUrl ChatWindow::FileUrl()
{
    return QUrl(QStringLiteral("qrc:/Ostrel/App/Views/Chat/ChatWindow.qml"));
}

std::unique_ptr<ChatWindow> ChatWindow::Create(
    QQmlEngine& engine, ViewModels::ChatSessionViewModel* chat, bool activate, QWindow* owner)
{
    QQmlComponent component(&engine, FileUrl());
    // The chat is in place before the markup's bindings read it.
    std::unique_ptr<QObject> made(component.beginCreate(engine.rootContext()));
    auto* window = qobject_cast<ChatWindow*>(made.get());
    if (window) {
        window->m_chat = chat;
        window->m_activate = activate;
        // Shown without taking the focus when it opens by itself.
        window->setFlag(Qt::WindowDoesNotAcceptFocus, !activate);
    }
    // An object of the wrong type is completed too, since beginCreate must be paired with
    // completeCreate; made then deletes it.
    if (made)
        component.completeCreate();
    if (!window) {
        qWarning("ChatWindow: %s", qPrintable(component.errorString()));
        return nullptr;
    }
    // Ownership passes to the returned pointer, and CppOwnership keeps the QML engine from
    // collecting the window.
    made.release();
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    if (owner)
        window->setTransientParent(owner);
    return std::unique_ptr<ChatWindow>(window);
}

ChatWindow::ChatWindow(QWindow* parent)
    : QQuickWindow(parent)
{
    setIcon(Themes::BrandIcon());
    // Presses reach the window's filters before any item, handled ones too.
    installEventFilter(this);
}

ChatWindow::~ChatWindow()
{
    Close();
}

ChatView* ChatWindow::View() const
{
    return findChild<ChatView*>();
}

void ChatWindow::Watch()
{
    if (!m_open || m_reported || !m_chat)
        return;
    m_reported = true;
    m_chat->MicrophoneShown();
}

bool ChatWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin))
        Watch();
    return QQuickWindow::eventFilter(watched, event);
}

bool ChatWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        // Only the first show counts: m_everOpened stays set, so showing the window again after a
        // close reports nothing.
        if (!m_everOpened && m_chat) {
            m_everOpened = true;
            m_open = true;
            m_chat->ViewOpened();
            if (m_activate)
                Watch();
        }
        break;
    case QEvent::WindowActivate:
        if (m_chat)
            m_chat->SetUnread(0);
        break;
    default:
        break;
    }
    // The base handler runs first because it may still refuse the close.
    const bool handled = QQuickWindow::event(event);
    if (event->type() == QEvent::Close && event->isAccepted())
        Close();
    return handled;
}

void ChatWindow::Close()
{
    if (!m_open)
        return;
    m_open = false;
    if (m_chat) {
        m_chat->ViewClosed();
        if (m_reported)
            m_chat->MicrophoneHidden();
    }
    emit Closed();
}

} // namespace Ostrel::App::Views
