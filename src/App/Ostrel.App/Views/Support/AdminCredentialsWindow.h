#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;

namespace Ostrel::App::Views {

// The administrator credentials dialog. AdminCredentialsWindow.qml lays out
// the named controls, which this class wires: Verified enables Submit,
// Cancel closes, Submit hands user, domain and password to the send
// operation once and empties the password box. The window keeps none of the
// three texts; the box is emptied again when the window closes.
class AdminCredentialsWindow : public QQuickWindow, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(AdminCredentialsWindowBase)
public:
    // User, domain (null when none) and password; the failure text, or none
    // once sent.
    using SendOperation = std::function<QCoro::Task<std::optional<QString>>(QString, QString, QString)>;

    static QUrl FileUrl();
    // Built from its markup, modal over `owner` and centred on it.
    static std::unique_ptr<AdminCredentialsWindow> Create(
        QQmlEngine& engine, QWindow* owner, const QString& target, const QString& warning, SendOperation send);

    explicit AdminCredentialsWindow(QWindow* parent = nullptr);
    ~AdminCredentialsWindow() override;

    // A named control of the markup, or null.
    QQuickItem* Control(const QString& name) const;
    bool IsSending() const { return m_sending; }

    // The send of Submit, awaited.
    QCoro::Task<void> SendAsync();

signals:
    void Closed();

protected:
    void classBegin() override { }
    void componentComplete() override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private Q_SLOTS:
    void OnVerifiedChanged();
    void OnSubmitClicked();

private:
    void SetStatus(const QString& text, bool error);
    void ClearPassword();

    SendOperation m_send;
    QPointer<QQuickItem> m_verified;
    QPointer<QQuickItem> m_user;
    QPointer<QQuickItem> m_domain;
    QPointer<QQuickItem> m_password;
    QPointer<QQuickItem> m_status;
    QPointer<QQuickItem> m_submit;
    bool m_sending = false;
    bool m_placed = false;
    bool m_closed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace Ostrel::App::Views
