#pragma once

#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickWindow>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;

namespace Ostrel::App::Views {

class ScreenSurface;

// One remote monitor taken out of its viewer into a window of its own.
// DetachedScreenWindow.qml sets its size and background; the surface fills
// it and takes the keyboard focus when the window opens. The viewer decides
// what its closing means (Closed). UI thread only.
class DetachedScreenWindow : public QQuickWindow, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(DetachedScreenWindowBase)
public:
    static QUrl FileUrl();
    // The surface becomes the window's content. A null surface is an
    // argument error naming "surface".
    static std::unique_ptr<DetachedScreenWindow> Create(QQmlEngine& engine, const QString& title, ScreenSurface* surface);

    explicit DetachedScreenWindow(QWindow* parent = nullptr);
    ~DetachedScreenWindow() override;

    ScreenSurface* Surface() const { return m_surface; }

signals:
    void Closed();

protected:
    void classBegin() override { }
    void componentComplete() override { }
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Fill();

    QPointer<ScreenSurface> m_surface;
    bool m_closed = false;
};

} // namespace Ostrel::App::Views
