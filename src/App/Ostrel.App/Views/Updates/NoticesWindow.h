#pragma once

#include "App/Ostrel.App/Views/Updates/ThirdPartyNotices.h"

#include <QQmlParserStatus>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;

namespace Ostrel::App::Views {

// The licence notices window. NoticesWindow.qml lays it out on this class,
// which fills the text element "Notices" once the markup is built and
// raises Closed when the window closes, so that its opener keeps one at a time.
class NoticesWindow : public QQuickWindow, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(NoticesWindowBase)
public:
    static QUrl FileUrl();
    // Builds the window from its markup, showing the notices given (the
    // program's own by default); centred on the owner when one is given.
    static std::unique_ptr<NoticesWindow> Create(
        QQmlEngine& engine, QWindow* owner = nullptr, ThirdPartyNotices notices = ThirdPartyNotices());

    explicit NoticesWindow(QWindow* parent = nullptr);

    QQuickItem* NoticesText() const;

signals:
    void Closed();

protected:
    void classBegin() override { }
    void componentComplete() override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    // Sets the notices text's family list (QML takes one family name).
    void KeepNoticesFamilies();

private:
    ThirdPartyNotices m_notices;
    bool m_placed = false;
    bool m_closed = false;
};

} // namespace Ostrel::App::Views
