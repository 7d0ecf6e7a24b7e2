#pragma once

#include "App/Ostrel.App/ViewModels/Devices/DeviceAccessViewModel.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;

namespace Ostrel::App::Views {

// The organisation's device-access policy in a window of its own, laid out
// by DeviceAccessWindow.qml over its view model. It loads the policy once,
// when first shown, closes by its Close button or its frame without saving
// or asking anything, and raises Closed once so that its opener drops the
// view model.
class DeviceAccessWindow : public QQuickWindow {
    Q_OBJECT
    QML_NAMED_ELEMENT(DeviceAccessWindowBase)
    Q_PROPERTY(QObject* dataContext READ DataContext CONSTANT)
public:
    static QUrl FileUrl();
    // Builds the window from its markup over the view model; owned by (and
    // placed centred on) `owner` when one is given, without being modal.
    static std::unique_ptr<DeviceAccessWindow> Create(
        QQmlEngine& engine, ViewModels::DeviceAccessViewModel* viewModel, QWindow* owner = nullptr);

    explicit DeviceAccessWindow(QWindow* parent = nullptr);

    ViewModels::DeviceAccessViewModel* ViewModel() const { return m_viewModel; }
    QObject* DataContext() const { return m_viewModel; }
    QQuickItem* CloseButton() const;

signals:
    void Closed();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPointer<ViewModels::DeviceAccessViewModel> m_viewModel;
    bool m_placed = false;
    bool m_loaded = false;
    bool m_closed = false;
};

} // namespace Ostrel::App::Views
