#pragma once

#include "App/Ostrel.App/ViewModels/Disposable.h"
#include "App/Ostrel.App/ViewModels/ViewModelBase.h"
#include "common/CancellationToken.h"

#include <QCoroTask>

#include <memory>

namespace Ostrel::App::ViewModels {

class Navigator;

// The page shown while the remembered session reaches the server.
class ConnectingViewModel : public ViewModelBase, public IDisposable {
    Q_OBJECT
    Q_PROPERTY(bool IsRunning READ IsRunning NOTIFY IsRunningChanged)
public:
    explicit ConnectingViewModel(Navigator* navigator, QObject* parent = nullptr);
    ~ConnectingViewModel() override;

    Navigator* GetNavigator() const { return m_navigator; }
    // The page's own cancellation, cancelled by Dispose.
    CancellationToken Cancellation() const { return m_cancellation->Token(); }

    // The connection loop; its end depends on the cancellation only.
    QCoro::Task<void> RunAsync(CancellationToken cancellation);
    bool IsRunning() const { return m_running; }

    bool IsDisposed() const { return m_disposed; }
    void Dispose() override;

signals:
    void IsRunningChanged();

private:
    Navigator* m_navigator;
    std::unique_ptr<CancellationTokenSource> m_cancellation;
    bool m_running = false;
    bool m_disposed = false;
};

} // namespace Ostrel::App::ViewModels
