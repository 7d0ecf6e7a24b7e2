#pragma once

#include "App/Ostrel.App/Views/Viewer/IScreenViewerHost.h"

#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickWindow>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;

namespace Ostrel::App::Views {

class ScreenViewerView;

// A viewer's own window, one per support session. ScreenViewerWindow.qml
// sets its size and background; this class hosts the view (which it owns),
// starts it when the window opens, and refuses every closing until the view
// has stopped. UI thread only.
class ScreenViewerWindow : public QQuickWindow, public QQmlParserStatus, public IScreenViewerHost {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(ScreenViewerWindowBase)
public:
    static QUrl FileUrl();
    // The view becomes the window's content and its child. A null view is an
    // argument error naming "view".
    static std::unique_ptr<ScreenViewerWindow> Create(QQmlEngine& engine, ScreenViewerView* view);

    explicit ScreenViewerWindow(QWindow* parent = nullptr);
    ~ScreenViewerWindow() override;

    ScreenViewerView* View() const;

    void SetFullScreen(ScreenViewerView* view, bool on) override;
    QWindow* OwnWindow(ScreenViewerView*) override { return this; }

signals:
    // Once, when the window has closed for good.
    void Closed();

protected:
    void classBegin() override { }
    void componentComplete() override { }
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Host(ScreenViewerView* view);
    void Fill();
    void OnWindowStateChanged(Qt::WindowState state);

    QPointer<ScreenViewerView> m_view;
    Qt::WindowState m_restoreState = Qt::WindowNoState;
    bool m_viewClosed = false;
    bool m_opened = false;
    bool m_closed = false;
};

} // namespace Ostrel::App::Views
