#pragma once

#include "App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h"

#include <QPointer>
#include <QQuickWindow>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;

namespace Ostrel::App::Views {

class ChatView;

// A window of its own for one request's chat. It counts as a view of the
// chat while open, and as a view that shows the microphone toggle once the
// technician opened it, clicked into it or asked for it again (Watch).
class ChatWindow : public QQuickWindow {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatWindowBase)
    Q_PROPERTY(Ostrel::App::ViewModels::ChatSessionViewModel* chat READ Chat CONSTANT)
public:
    static QUrl FileUrl();
    // Builds the window from its markup over the chat; `activate` is false
    // when it opens by itself for a customer's message.
    static std::unique_ptr<ChatWindow> Create(
        QQmlEngine& engine, ViewModels::ChatSessionViewModel* chat, bool activate, QWindow* owner = nullptr);

    explicit ChatWindow(QWindow* parent = nullptr);
    ~ChatWindow() override;

    ViewModels::ChatSessionViewModel* Chat() const { return m_chat; }
    ChatView* View() const;
    bool IsOpen() const { return m_open; }

    // Reports the window as showing the microphone toggle, once while open.
    void Watch();

signals:
    void Closed();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Close();

    QPointer<ViewModels::ChatSessionViewModel> m_chat;
    bool m_activate = true;
    bool m_open = false;
    bool m_reported = false;
    bool m_everOpened = false;
};

} // namespace Ostrel::App::Views
