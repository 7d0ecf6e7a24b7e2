/*
 * Backs the connecting page with a running flag and a cancellation source of its own: RunAsync
 * raises the flag unless its token is already cancelled, and Dispose cancels that source once,
 * however often it is called.
 */
#include "ConnectingViewModel.h"

namespace Ostrel::App::ViewModels {

ConnectingViewModel::ConnectingViewModel(Navigator* navigator, QObject* parent)
    : ViewModelBase(parent)
    , m_navigator(navigator)
    , m_cancellation(std::make_unique<CancellationTokenSource>())
{
}

ConnectingViewModel::~ConnectingViewModel() = default;

QCoro::Task<void> ConnectingViewModel::RunAsync(CancellationToken cancellation)
{
    if (cancellation.IsCancellationRequested())
        co_return;
    m_running = true;
    emit IsRunningChanged();
    co_return;
}

void ConnectingViewModel::Dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_cancellation->Cancel();
}

} // namespace Ostrel::App::ViewModels
