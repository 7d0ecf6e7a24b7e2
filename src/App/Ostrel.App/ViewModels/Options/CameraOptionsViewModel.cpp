/*
 * Keeps the camera picker in step with the cameras plugged in and the one stored. A timer tick
 * starts RefreshAsync, which lists the cameras on a pool thread, then lets Fill bring the rows up
 * to date and reselect by the stored id. A user's pick enters through SetSelectedIndex and ends in
 * Save, which updates the options, the media layer and the store. The loading flag separates the
 * two paths: while Fill runs, selecting changes what is shown but saves nothing.
 */
#include "CameraOptionsViewModel.h"

#include "common/Errors.h"
#include "common/PostToUi.h"
#include "media/Camera/Cameras.h"
#include "media/Texts/MediaTexts.h"

#include <QHash>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QVariantMap>

#include <QCoroFuture>

#include <exception>

namespace Ostrel::App::ViewModels {

using Media::CameraChoice;
using Media::CameraChoices;
using Media::CameraDevice;
using Media::Cameras;

namespace {

// The store keeps "automatic" as a null text.
std::optional<QString> IdOf(const QString& stored)
{
    // Only a null text means automatic; an empty one that is not null would count as an id.
    return stored.isNull() ? std::nullopt : std::optional<QString>(stored);
}

QVariant CameraIdOf(const CameraChoice& choice)
{
    return choice.Id ? QVariant(*choice.Id) : QVariant();
}

} // namespace

CameraChoiceList::CameraChoiceList(QObject* parent)
    : ChoiceList([](const CameraChoice& choice) { return choice.Id; },
          { { "Label", [](const CameraChoiceRow& row) { return QVariant(row.Choice.Label); } },
              { "CameraId", [](const CameraChoiceRow& row) { return CameraIdOf(row.Choice); } },
              { "IsUnplugged", [](const CameraChoiceRow& row) { return QVariant(row.Choice.Unplugged); } } },
          parent)
{
}

CameraOptionsViewModel::CameraOptionsViewModel(std::shared_ptr<const Client::CameraOptionsStore> store,
    CameraLister lister, const TimeSource& time, QObject* parent)
    : PageViewModel(parent)
    , m_store(std::move(store))
    , m_lister(std::move(lister))
{
    if (!m_store)
        throw ArgumentError(QStringLiteral("store"));
    if (!m_lister)
        throw ArgumentError(QStringLiteral("lister"));
    m_timer = time.CreateUiTimer();
    m_canChoose = true;
    m_choices = new CameraChoiceList(this);
    m_options = m_store->Load();
    // Passed on at once, so the media layer has the stored preference before this page lists or
    // changes anything.
    Cameras::Prefer(IdOf(m_options.Id));
    connect(m_timer.get(), &IUiTimer::Tick, this, [this] { Launch(RefreshAsync()); });
    // Until the first refresh a stored camera shows as unplugged.
    Fill(CameraChoices::Build({}, IdOf(m_options.Id), IdOf(m_options.Name)));
}

CameraOptionsViewModel::~CameraOptionsViewModel()
{
    // Done here because the base destructor could no longer reach this class's OnDispose or its
    // timer.
    Dispose();
}

CameraOptionsViewModel::CameraLister CameraOptionsViewModel::DefaultLister()
{
    return &Cameras::List;
}

void CameraOptionsViewModel::OnDispose()
{
    m_timer->Stop();
}

void CameraOptionsViewModel::StartRefreshTimer()
{
    if (!IsDisposed())
        m_timer->Start(RefreshInterval);
}

void CameraOptionsViewModel::StopRefreshTimer()
{
    m_timer->Stop();
    m_failureReported = false;
}

bool CameraOptionsViewModel::IsRefreshTimerRunning() const
{
    return m_timer->IsRunning();
}

QVariant CameraOptionsViewModel::SelectedValue() const
{
    if (!m_selected)
        return {};
    return QVariantMap { { QStringLiteral("CameraId"), CameraIdOf(*m_selected) },
        { QStringLiteral("Label"), m_selected->Label }, { QStringLiteral("IsUnplugged"), m_selected->Unplugged } };
}

std::optional<QString> CameraOptionsViewModel::Warning() const
{
    if (m_selected && m_selected->Unplugged)
        return Media::Texts::MediaTexts::CameraUnpluggedWarning();
    return std::nullopt;
}

void CameraOptionsViewModel::SetSelectedIndex(int index)
{
    // A picker whose list is being refilled may write back a reset index.
    if (m_loading || index < 0 || index >= m_choices->Count())
        return;
    SetSelected(m_choices->At(index).Choice);
}

void CameraOptionsViewModel::SetSelected(std::optional<CameraChoice> choice)
{
    if (choice == m_selected)
        return;
    // SelectedIndex is not among them, as it also moves without the choice changing; its signal is
    // emitted by hand, here and in Fill.
    static const char* const names[] = { "Selected", "Warning", "HasWarning" };
    for (const char* name : names)
        OnPropertyChanging(name);
    m_selected = std::move(choice);
    Save();
    for (const char* name : names)
        OnPropertyChanged(name);
    emit SelectedIndexChanged();
}

void CameraOptionsViewModel::Save()
{
    // The unplugged entry carries the stored id, so choosing it saves nothing.
    if (m_loading || !m_selected || m_selected->Id == IdOf(m_options.Id))
        return;
    m_options.Id = m_selected->Id ? *m_selected->Id : QString();
    m_options.Name = m_selected->Id ? m_selected->Label : QString();
    Cameras::Prefer(m_selected->Id);
    m_store->Save(m_options);
}

void CameraOptionsViewModel::Fill(const QList<CameraChoice>& choices)
{
    m_loading = true;
    // The selection may now stand on another row.
    if (m_choices->Fill(choices))
        emit SelectedIndexChanged();
    // The stored id decides, not the previous selection, so a camera that comes back is selected
    // through its new entry.
    SetSelected(CameraChoices::Selected(m_choices->Choices(), IdOf(m_options.Id)));
    m_loading = false;
}

// Static and given its own copy of the lister, so the worker does not touch the page, which may be
// gone before the listing ends.
QCoro::Task<QList<CameraDevice>> CameraOptionsViewModel::ListAsync(CameraLister lister)
{
    auto promise = std::make_shared<QPromise<QList<CameraDevice>>>();
    QFuture<QList<CameraDevice>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, lister = std::move(lister)] {
        try {
            promise->addResult(lister());
        } catch (...) {
            // An exception must not leave the pool thread; the future carries it to the awaiting
            // coroutine, where it is thrown again.
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    co_await future;
    co_return future.result();
}

QCoro::Task<void> CameraOptionsViewModel::RefreshAsync()
{
    // A tick during a listing slower than 3 s ends here, so refreshes do not pile up.
    if (!m_canChoose || m_refreshing)
        co_return;
    m_refreshing = true;
    // Turns null if the page is destroyed during the await; the flags below are reset only if it
    // still stands.
    QPointer<CameraOptionsViewModel> self(this);
    std::exception_ptr closed;
    std::exception_ptr failure;
    try {
        const QList<CameraDevice> cameras = co_await Guard(ListAsync(m_lister));
        // The options are read after the await, so a choice made while the listing ran is kept.
        Fill(CameraChoices::Build(cameras, IdOf(m_options.Id), IdOf(m_options.Name)));
        m_failureReported = false;
    } catch (const OperationCanceled&) {
        closed = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        // Fill resets this itself unless it throws; left set, it would block picks and saving.
        m_loading = false;
        m_refreshing = false;
    }
    // Cancellation is passed on to the caller, but only once the flags are reset; other errors go
    // to the report below.
    if (closed)
        std::rethrow_exception(closed);
    // Once while the listing keeps failing: every tick would log it again.
    if (failure && self && !m_failureReported) {
        m_failureReported = true;
        ReportUiError(failure);
    }
}

} // namespace Ostrel::App::ViewModels
