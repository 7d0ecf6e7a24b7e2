/*
 * Closes a page once and routes the failures of its work. Launch runs a task under Observed, which
 * traces a failure and hands it to ReportUiError; Traced only traces and rethrows, leaving the
 * report to its awaiter. Both leave cancellations untraced.
 */
#include "PageViewModel.h"

#include "common/PostToUi.h"
#include "common/Trace.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <typeinfo>

namespace Ostrel::App::ViewModels {

namespace {

QString TypeName(const std::type_info* type)
{
    if (!type)
        return QStringLiteral("?");
    int status = 0;
    // The demangled name is allocated with malloc, hence std::free; on failure the raw name is
    // used.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type->name());
}

} // namespace

PageViewModel::PageViewModel(QObject* parent)
    : ViewModelBase(parent)
{
}

PageViewModel::~PageViewModel()
{
    // The derived page is gone already: only the token is left to cancel.
    m_disposed = true;
    m_cancellation.Cancel();
}

void PageViewModel::Dispose()
{
    if (m_disposed)
        return;
    // Set before OnDispose, so a nested Dispose returns at once; the token is already cancelled
    // when OnDispose runs.
    m_disposed = true;
    m_cancellation.Cancel();
    OnDispose();
}

QString PageViewModel::Where() const
{
    return QString::fromLatin1(metaObject()->className());
}

QString PageViewModel::DescribeFailure(std::exception_ptr failure)
{
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        // typeid on the reference gives the thrown type, not std::exception.
        return TypeName(&typeid(error)) + QStringLiteral(" : ") + ExceptionText(error);
    } catch (...) {
        return TypeName(abi::__cxa_current_exception_type());
    }
}

void PageViewModel::TraceFailure(std::exception_ptr failure, const QString& where)
{
    Trace(QStringLiteral("Échec dans ") + where + QStringLiteral(" : ") + DescribeFailure(failure));
}

void PageViewModel::TraceHandledFailure() const
{
    const std::exception_ptr failure = std::current_exception();
    if (!failure)
        return;
    try {
        // Rethrown to sort it by type. PageClosed derives from OperationCanceled, so its handler
        // has to come first.
        std::rethrow_exception(failure);
    } catch (const PageClosed&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const OperationCanceled&) {
        if (m_cancellation.IsCancellationRequested())
            throw PageClosed();
        return;
    } catch (...) {
    }
    TraceFailure(failure, Where());
    // Checked after the trace, so a real failure leaves its line even when the page has closed.
    if (m_cancellation.IsCancellationRequested())
        throw PageClosed();
}

QCoro::Task<void> PageViewModel::Traced(QCoro::Task<void> task, QString where)
{
    try {
        co_await std::move(task);
    } catch (const OperationCanceled&) {
        throw;
    } catch (...) {
        TraceFailure(std::current_exception(), where);
        throw;
    }
}

// Static, with task and text taken by value: they live in the coroutine frame, so a failure can be
// reported after the page is deleted.
QCoro::Task<void> PageViewModel::Observed(QCoro::Task<void> task, QString where)
{
    try {
        co_await std::move(task);
    } catch (const OperationCanceled&) {
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        TraceFailure(failure, where);
        ReportUiError(failure);
    }
}

void PageViewModel::Launch(QCoro::Task<void> task)
{
    // Not awaited: the frame of Observed holds the task to its end.
    Observed(std::move(task), Where());
}

} // namespace Ostrel::App::ViewModels
