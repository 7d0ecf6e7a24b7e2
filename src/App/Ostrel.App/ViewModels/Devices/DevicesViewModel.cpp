/*
 * Runs the Devices page: it keeps the rows sorted, filters them by search text and tab, and
 * carries out the actions on devices, personal tabs and device access. Device records arrive in a
 * listing or singly through Apply; both end in Update, which changes m_byId and m_order, after
 * which Publish hands the order to the model and Refresh recomputes matches and counts. Actions
 * are coroutines that send a request and word its failure. Rows and tabs can be deleted while a
 * request waits, so what is needed after a co_await is held as a copied id or a QPointer.
 */
#include "App/Ostrel.App/ViewModels/Devices/DevicesViewModel.h"

#include "App/Ostrel.App/Texts/DevicesTexts.h"
#include "App/Ostrel.App/Texts/LoginTexts.h"
#include "App/Ostrel.App/ViewModels/Confirmation.h"
#include "App/Ostrel.App/ViewModels/Navigator.h"
#include "client/Auth/LoginMessages.h"
#include "client/ServerFailures.h"
#include "common/PostToUi.h"
#include "contracts/App/DeviceAccessApi.h"
#include "contracts/App/DevicesApi.h"
#include "localization/CompositeFormat.h"
#include "localization/CurrentLanguage.h"

#include <QSet>
#include <QVariant>

#include <algorithm>
#include <new>

namespace Ostrel::App::ViewModels {

using Contracts::App::DeviceDto;
using Contracts::App::DeviceTabDto;
using Contracts::App::DeviceWakeResponse;
using Contracts::App::SupportRequestDto;
using Texts::DevicesTexts;

namespace {

// Compared with the profile's role exactly, case included; any other role can manage only the
// devices its technician enrolled.
const QString AdminRole = QStringLiteral("OrganizationAdmin");

// Falls back to the unfilled text if formatting fails, so a faulty pattern still gives a message.
QString Formatted(const QString& text, int value)
{
    return Localization::CompositeFormatValues(text, { value }).value_or(text);
}

// Tells three cases apart: no value for a failure that isn't a server refusal, an empty string for
// a refusal without a code, and otherwise the code. The argument must not be null, since
// rethrowing a null exception_ptr is undefined.
std::optional<QString> CodeOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Client::AppApiException& refusal) {
        return refusal.ErrorCode().value_or(QString());
    } catch (...) {
    }
    return std::nullopt;
}

// A parameter that is missing or of another type gives null, which the actions take as nothing to
// do.
DeviceItemViewModel* RowOf(const QVariant& parameter)
{
    return qobject_cast<DeviceItemViewModel*>(parameter.value<QObject*>());
}

DeviceTabViewModel* TabOf(const QVariant& parameter)
{
    return qobject_cast<DeviceTabViewModel*>(parameter.value<QObject*>());
}

} // namespace

// The initializer list runs before the null checks in the body, so m_time tests the navigator
// itself instead of dereferencing null. The All tab has no id and gets the null id as its key in
// the tab model; ApplyTabs keeps that key free by skipping entries with a null id.
DevicesViewModel::DevicesViewModel(Navigator* navigator, const Contracts::App::AppUserProfile* profile,
    OpenDeviceSessionFunction openDeviceSession, CancellationToken cancellation, QObject* parent)
    : PageViewModel(parent)
    , m_navigator(navigator)
    , m_openDeviceSession(std::move(openDeviceSession))
    , m_panelToken(std::move(cancellation))
    , m_time(navigator ? navigator->Services().Time() : TimeSource::System())
    , m_devices(new DeviceList([](DeviceItemViewModel* const& row) { return row->Id(); },
          { { "device", [](DeviceItemViewModel* const& row) { return QVariant::fromValue<QObject*>(row); } } }, this))
    , m_tabs(new DeviceTabList([](DeviceTabViewModel* const& tab) { return tab->Id().value_or(QUuid()); },
          { { "tab", [](DeviceTabViewModel* const& tab) { return QVariant::fromValue<QObject*>(tab); } } }, this))
{
    if (!navigator)
        throw ArgumentError(QStringLiteral("navigator"));
    if (!profile)
        throw ArgumentError(QStringLiteral("profile"));
    m_timer = m_time.CreateUiTimer();
    m_technicianId = profile->Id;
    m_isAdmin = profile->Role == AdminRole;
    // Names sort by the rules of the interface language and without regard to case.
    m_collator.setLocale(Localization::CurrentLanguage::UiCulture().Locale());
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    connect(&Localization::CurrentLanguage::Instance(), &Localization::CurrentLanguage::Changed, this, [this] {
        // Another language sorts its names its own way.
        m_collator.setLocale(Localization::CurrentLanguage::UiCulture().Locale());
        // PositionOf searches by halving and needs m_order sorted under the current collator, so
        // the whole list is sorted anew. The stable sort leaves rows that compare equal in their
        // order.
        std::stable_sort(m_order.begin(), m_order.end(),
            [this](const DeviceItemViewModel* a, const DeviceItemViewModel* b) { return Compare(a, b) < 0; });
        Publish();
    });

    // Stays for the page's whole life: ApplyTabs puts it first in each new list of tabs and falls
    // back to it when the selected tab is gone.
    m_allTab = new DeviceTabViewModel(std::nullopt, DevicesTexts::AllTab(), m_time, this);
    m_allTab->SetSelected(true);
    m_tabs->Update({ m_allTab });
    m_selectedTab = m_allTab;

    // An exception must not leave a slot into Qt's event loop, so it is reported here.
    connect(m_timer.get(), &IUiTimer::Tick, this, [this] {
        try {
            OnPresenceTick();
        } catch (...) {
            ReportUiError(std::current_exception());
        }
    });
    m_timer->Start(PresenceInterval);
}

DevicesViewModel::~DevicesViewModel()
{
    // Done here, while the timer and the other members still exist.
    Dispose();
}

void DevicesViewModel::OnDispose()
{
    m_timer->Stop();
}

Client::ApiClient& DevicesViewModel::Api() const
{
    // The constructor refuses a null navigator, so this needs no check.
    return m_navigator->Services().Api();
}

// ---- The list -------------------------------------------------------------

int DevicesViewModel::Compare(const DeviceItemViewModel* a, const DeviceItemViewModel* b) const
{
    // Online rows come first whatever their names: an online Zeta stands before an offline Alpha.
    // Names decide only between rows of the same state.
    if (a->IsOnline() != b->IsOnline())
        return a->IsOnline() ? -1 : 1;
    return m_collator.compare(a->Name(), b->Name());
}

int DevicesViewModel::PositionOf(const DeviceItemViewModel* row) const
{
    // The other rows are sorted, so those that go before the row or equal it
    // are a prefix of them.
    const int own = static_cast<int>(m_order.indexOf(row));
    // A new row isn't in m_order yet, so own is -1 and all rows count. A row already there is left
    // out, because its changed name or state may no longer fit its old place.
    const int others = static_cast<int>(m_order.size()) - (own >= 0 ? 1 : 0);
    // Index k among the other rows, stepping over the row itself: with own 1 in a list of three, 0
    // stays 0 and 1 becomes 2.
    const auto other = [&](int k) { return m_order[own >= 0 && k >= own ? k + 1 : k]; };
    int low = 0;
    int high = others;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        // Equal rows count as going before, so the row lands after its equals. With the others B,
        // D, F and a row E, the middle D moves low to 2, then F sets high to 2, and 2 is returned.
        if (Compare(other(middle), row) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    // Counted without the row itself, which is the target index that both QList::insert and
    // QList::move expect.
    return low;
}

DeviceItemViewModel* DevicesViewModel::Find(const QUuid& id) const
{
    return m_byId.value(id, nullptr);
}

// While m_batching is set, m_order may run ahead of the model, so whoever sets the flag has to
// clear it and publish afterwards.
void DevicesViewModel::Publish()
{
    if (!m_batching)
        m_devices->Update(m_order);
}

// Builds the row's check boxes from the personal tabs; needed for a new row and, for the rows
// already there, after each new list of tabs.
void DevicesViewModel::GiveTabs(DeviceItemViewModel* row)
{
    row->SetTabs(OwnTabs(), Filing());
}

DeviceTabChoice::FilingCallback DevicesViewModel::Filing()
{
    return [this](DeviceTabChoice& choice, bool isChecked) { Launch(FileAsync(choice, isChecked)); };
}

// Leaves counts and matches as they were, so the callers refresh when they are done. An unknown id
// changes nothing.
void DevicesViewModel::Remove(const QUuid& id)
{
    DeviceItemViewModel* row = m_byId.take(id);
    if (!row)
        return;
    m_order.removeOne(row);
    // The model lets go of the row before its deletion is scheduled.
    Publish();
    // A command may still hold it as its parameter.
    row->deleteLater();
}

// Adds, changes or removes one row without stamping a version, because ReloadAsync also comes here
// with listed data, which must not count as news. A revoked device that has no row is ignored.
void DevicesViewModel::Update(const DeviceDto& dto)
{
    DeviceItemViewModel* row = Find(dto.Id);
    if (dto.IsRevoked) {
        if (row) {
            Remove(dto.Id);
            if (!m_batching)
                Refresh();
        }
        return;
    }
    // A device without a known enroller can be managed by an admin only; the optional is tested
    // before it is read.
    const bool canManage = m_isAdmin || (dto.EnrolledById && *dto.EnrolledById == m_technicianId);
    if (row) {
        row->Update(dto, canManage, m_technicianId);
        // The name or the online state may have changed and with it the row's place. The model is
        // published only if the row moves, since the row announces its own properties.
        const int position = PositionOf(row);
        const int index = static_cast<int>(m_order.indexOf(row));
        if (index != position) {
            m_order.move(index, position);
            Publish();
        }
    } else {
        row = new DeviceItemViewModel(dto, canManage, m_technicianId, m_time, this);
        // Done before the row enters the model, so the view doesn't meet it without its check
        // boxes.
        GiveTabs(row);
        m_order.insert(PositionOf(row), row);
        m_byId.insert(dto.Id, row);
        Publish();
    }
    if (!m_batching)
        Refresh();
}

void DevicesViewModel::Apply(const DeviceDto& dto)
{
    // Stamped so that a listing requested before this record arrived leaves the device alone in
    // ReloadAsync.
    m_versions.Received(dto.Id);
    Update(dto);
}

// Brings the rows in line with the server's listing, except for devices heard of since the request
// went out. Example: the snapshot is taken, Apply then stamps a new device A, and the listing
// arrives without A; HasNewer is true for A, so its row stays.
QCoro::Task<void> DevicesViewModel::ReloadAsync()
{
    // Taken before the request; taken after it, changes that came in during the wait would count
    // as old and be overwritten.
    const int64_t snapshot = m_versions.Current();
    QList<DeviceDto> listed;
    std::optional<QString> failure;
    try {
        listed = co_await Guard(Api().ListDevicesAsync(m_panelToken));
    } catch (const PageClosed&) {
        co_return;
    } catch (const std::bad_alloc&) {
        // Passed on, or the general handler below would word it as an unavailable server.
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (IsOwnCancellation(error))
            co_return;
        TraceHandledFailure();
        failure = Describe(error);
    }
    if (failure) {
        // The rows and IsLoaded stay as they are, so a failed reload leaves the last good list in
        // place.
        SetErrorMessage(failure);
        co_return;
    }

    QSet<QUuid> ids;
    ids.reserve(listed.size());
    for (const DeviceDto& dto : listed)
        ids.insert(dto.Id);
    // One change of the model for the whole listing, one refresh after it.
    m_batching = true;
    // A copy, since Remove takes rows out of m_order during the loop.
    const QList<DeviceItemViewModel*> rows = m_order;
    for (DeviceItemViewModel* row : rows)
        if (!ids.contains(row->Id()) && !m_versions.HasNewer(row->Id(), snapshot))
            Remove(row->Id());
    for (const DeviceDto& dto : listed)
        if (!m_versions.HasNewer(dto.Id, snapshot))
            Update(dto);
    // No co_await stands between setting and clearing the flag, so the event loop has no turn in
    // which to delete the removed rows while the model still holds them.
    m_batching = false;
    Publish();
    Refresh();
    // On the first load this refreshes once more: the empty-tab flag stays false until the page is
    // loaded, so the refresh just before couldn't set it.
    SetIsLoaded(true);
    SetErrorMessage(std::nullopt);
}

// Derives counts, row matches and the empty-tab flag from m_order, the search text and the
// selected tab, so a change to one of these has to be followed by a call. It leaves the order and
// the model alone.
void DevicesViewModel::Refresh()
{
    int online = 0;
    for (const DeviceItemViewModel* row : m_order)
        if (row->IsOnline())
            ++online;
    if (m_onlineCount != online) {
        m_onlineCount = online;
        emit OnlineCountChanged();
    }
    // Sent without a comparison, unlike the online count above, so listeners may hear it when
    // nothing has changed.
    emit IsEmptyChanged();

    const QString query = m_searchText.trimmed();
    const bool all = !m_selectedTab || m_selectedTab->IsAll();
    // A named empty set lets the conditional below yield a reference to one of two existing sets,
    // so neither is copied.
    const QSet<QUuid> none;
    const QSet<QUuid>& selectedIds = all ? none : m_selectedTab->DeviceIds();
    for (DeviceItemViewModel* row : m_order) {
        // Blank search text matches each row; otherwise the text may stand anywhere in SearchText,
        // in upper or lower case.
        row->SetMatchesSearch(query.isEmpty() || row->SearchText().contains(query, Qt::CaseInsensitive));
        row->SetMatchesTab(all || selectedIds.contains(row->Id()));
    }
    for (DeviceTabViewModel* tab : m_tabs->Rows()) {
        if (tab->IsAll()) {
            tab->SetCount(static_cast<int>(m_order.size()));
            continue;
        }
        int count = 0;
        // Only ids that have a row count: a tab that holds 5 ids, one of them for a device no
        // longer listed, shows 4.
        for (const QUuid& id : tab->DeviceIds())
            if (m_byId.contains(id))
                ++count;
        tab->SetCount(count);
    }
    // Has to follow the loop above, which sets the count it reads. The search plays no part: a tab
    // whose devices are all filtered out isn't empty.
    const bool tabEmpty = m_isLoaded && !all && m_selectedTab->Count() == 0;
    if (m_isTabEmpty != tabEmpty) {
        m_isTabEmpty = tabEmpty;
        emit IsTabEmptyChanged();
    }
}

void DevicesViewModel::OnPresenceTick()
{
    // Cancelling the token doesn't stop the timer by itself, so the first tick after it does.
    if (m_panelToken.IsCancellationRequested()) {
        m_timer->Stop();
        return;
    }
    for (DeviceItemViewModel* row : m_order)
        row->RefreshPresence();
}

void DevicesViewModel::SetSearchText(const QString& text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    // The rows are filtered before the signal goes out, so its listeners find the new result.
    Refresh();
    emit SearchTextChanged();
}

void DevicesViewModel::SetIsLoaded(bool loaded)
{
    if (m_isLoaded == loaded)
        return;
    m_isLoaded = loaded;
    Refresh();
    emit IsLoadedChanged();
    emit IsEmptyChanged();
}

void DevicesViewModel::SetErrorMessage(const std::optional<QString>& message)
{
    if (m_errorMessage == message)
        return;
    // Read before the message changes, so that replacing one message by another doesn't announce
    // HasError.
    const bool had = HasError();
    m_errorMessage = message;
    emit ErrorMessageChanged();
    if (had != HasError())
        emit HasErrorChanged();
}

// A cancellation is the page's own only if its token is cancelled or the page is disposed; another
// one is left for the caller to treat as a failure.
bool DevicesViewModel::IsOwnCancellation(std::exception_ptr error) const
{
    try {
        std::rethrow_exception(error);
    } catch (const OperationCanceled&) {
        return m_panelToken.IsCancellationRequested() || IsDisposed();
    } catch (...) {
    }
    return false;
}

// ---- Device actions -------------------------------------------------------

QString DevicesViewModel::Describe(std::exception_ptr error)
{
    // A refusal with a code not listed here drops out of the chain and gets the server-unavailable
    // text, like failures of other kinds. The text for device_busy speaks of updating, so the
    // session actions replace it through busyText in FinishActionAsync.
    try {
        std::rethrow_exception(error);
    } catch (const Client::AppApiException& refusal) {
        const QString code = refusal.ErrorCode().value_or(QString());
        if (code == QStringLiteral("forbidden"))
            return DevicesTexts::ManageForbidden();
        if (code == QStringLiteral("not_found"))
            return DevicesTexts::DeviceGone();
        if (code == QStringLiteral("device_busy"))
            return DevicesTexts::UpdateAfterSession();
        if (code == QStringLiteral("device_offline"))
            return DevicesTexts::DeviceOffline();
        if (code == QStringLiteral("device_updating"))
            return DevicesTexts::DeviceUpdating();
        if (code == QStringLiteral("device_up_to_date"))
            return DevicesTexts::DeviceUpToDate();
        if (code == QStringLiteral("validation_failed"))
            return Formatted(DevicesTexts::DeviceNameInvalid(), MaxDeviceNameLength);
    } catch (const Client::SessionEndedException&) {
        return Texts::LoginTexts::SessionEnded();
    } catch (...) {
    }
    return Core::Auth::LoginMessages::ServerUnavailable();
}

QString DevicesViewModel::WakeText(const DeviceWakeResponse& answer)
{
    // With PC1 and PC2 in the answer's list the pattern is filled with PC1, PC2; an absent or
    // empty list gives the plain text. An outcome that isn't tested here reads as already online.
    if (answer.Outcome == QStringLiteral("sent")) {
        const QStringList via = answer.Via.value_or(QList<QString>());
        if (via.isEmpty())
            return DevicesTexts::WakeSent();
        const QString text = DevicesTexts::WakeSentVia();
        return Localization::CompositeFormat(text, { via.join(QStringLiteral(", ")) }).value_or(text);
    }
    if (answer.Outcome == QStringLiteral("no_peer"))
        return DevicesTexts::WakeNoPeer();
    if (answer.Outcome == QStringLiteral("not_wakeable"))
        return DevicesTexts::WakeNotWakeable();
    return DevicesTexts::WakeAlreadyOnline();
}

// Comes before the request is made: a QCoro task starts running as soon as it is created, so the
// row is busy and the old error gone before anything is sent.
void DevicesViewModel::BeginAction(DeviceItemViewModel* row)
{
    SetErrorMessage(std::nullopt);
    row->SetIsBusy(true);
}

// Waits for a device action's request and settles the row. A row that still exists is made idle on
// each way out, a closed page gets no message, and failures other than lack of memory or a foreign
// cancellation become the error text. Only the session actions pass busyText, and only renaming
// passes restoreName, which puts the old name back into the rename box.
QCoro::Task<void> DevicesViewModel::FinishActionAsync(
    QPointer<DeviceItemViewModel> row, QCoro::Task<void> request, std::optional<QString> busyText, bool restoreName)
{
    std::exception_ptr failure;
    bool closed = false;
    try {
        co_await std::move(request);
    } catch (const PageClosed&) {
        closed = true;
    } catch (const std::bad_alloc&) {
        if (row)
            row->SetIsBusy(false);
        throw;
    } catch (const OperationCanceled&) {
        // A cancellation that isn't the page's goes on to the caller; the page's own counts as
        // closing.
        if (!m_panelToken.IsCancellationRequested()) {
            if (row)
                row->SetIsBusy(false);
            throw;
        }
        closed = true;
    } catch (...) {
        failure = std::current_exception();
        // Tracing can itself find the page closed, and then no message may follow.
        try {
            TraceHandledFailure();
        } catch (const PageClosed&) {
            closed = true;
        }
    }
    if (row)
        row->SetIsBusy(false);
    if (closed || !failure)
        co_return;

    QString text;
    // Describe has no text for take_over_forbidden, so without the branch here that refusal would
    // read as an unavailable server.
    const std::optional<QString> code = CodeOf(failure);
    if (busyText && code == QStringLiteral("device_busy"))
        text = *busyText;
    else if (busyText && code == QStringLiteral("take_over_forbidden"))
        text = DevicesTexts::TakeOverForbidden();
    else
        text = Describe(failure);
    SetErrorMessage(text);
    if (restoreName && row)
        row->SetEditName(row->Name());
}

QCoro::Task<void> DevicesViewModel::ConnectAsync(DeviceItemViewModel* row)
{
    return OpenAsync(row, false, DevicesTexts::ConnectBusy());
}

QCoro::Task<void> DevicesViewModel::ReturnToSessionAsync(DeviceItemViewModel* row)
{
    // The same request as connecting, without taking over; only the text for a busy device
    // differs.
    return OpenAsync(row, false, DevicesTexts::ReturnBusy());
}

QCoro::Task<void> DevicesViewModel::TakeOverAsync(DeviceItemViewModel* row)
{
    // Nothing is sent unless Click returns true. The row is tested first, as Click needs it.
    if (!row || !row->TakeOverConfirmation().Click())
        co_return;
    co_await OpenAsync(row, true, DevicesTexts::TakeOverBusy());
}

QCoro::Task<void> DevicesViewModel::OpenAsync(DeviceItemViewModel* row, bool takeOver, QString busyText)
{
    if (!row)
        co_return;
    // Becomes null if the row is deleted during the wait, which FinishActionAsync tests before
    // touching it.
    QPointer<DeviceItemViewModel> held(row);
    BeginAction(row);
    co_await FinishActionAsync(held, OpenRequestAsync(row->Id(), takeOver), std::move(busyText), false);
}

// Asks the server for the session and hands its answer to the function given at construction. That
// function's task is awaited too, so the row stays busy until it ends, and a failure in it is
// worded like one of the request.
QCoro::Task<void> DevicesViewModel::OpenRequestAsync(QUuid id, bool takeOver)
{
    const QString path
        = Contracts::App::DevicesApi::DevicePath(id) + (takeOver ? QStringLiteral("/connect?takeOver=true") : QStringLiteral("/connect"));
    const SupportRequestDto request
        = co_await Guard(Api().SendAsync<SupportRequestDto>("POST", path, m_panelToken));
    if (m_openDeviceSession)
        co_await Guard(m_openDeviceSession(request));
}

QCoro::Task<void> DevicesViewModel::WakeAsync(DeviceItemViewModel* row)
{
    if (!row)
        co_return;
    QPointer<DeviceItemViewModel> held(row);
    BeginAction(row);
    co_await FinishActionAsync(held, WakeRequestAsync(held), std::nullopt, false);
}

QCoro::Task<void> DevicesViewModel::WakeRequestAsync(QPointer<DeviceItemViewModel> row)
{
    // The id is read before the first wait, while the row surely exists; after the answer it has
    // to be tested again.
    const DeviceWakeResponse answer = co_await Guard(
        Api().SendAsync<DeviceWakeResponse>("POST", Contracts::App::DevicesApi::WakePath(row->Id()), m_panelToken));
    if (row)
        row->SetWakeStatus(WakeText(answer));
}

QCoro::Task<void> DevicesViewModel::UpdateNowAsync(DeviceItemViewModel* row)
{
    if (!row)
        co_return;
    QPointer<DeviceItemViewModel> held(row);
    BeginAction(row);
    co_await FinishActionAsync(
        held, Guard(Api().RequestDeviceUpdateAsync(row->Id(), m_panelToken)), std::nullopt, false);
}

// Success doesn't set Name here: it changes when a record with the new name comes through Update.
QCoro::Task<void> DevicesViewModel::RenameAsync(DeviceItemViewModel* row)
{
    if (!row)
        co_return;
    const QString name = row->EditName().trimmed();
    // An edit text of Desk with a trailing space, on a row named Desk, is the same name once
    // trimmed: the box is set back and nothing is sent.
    if (name.isEmpty() || name == row->Name()) {
        row->SetEditName(row->Name());
        co_return;
    }
    QPointer<DeviceItemViewModel> held(row);
    BeginAction(row);
    co_await FinishActionAsync(held, Guard(Api().RenameDeviceAsync(row->Id(), name, m_panelToken)), std::nullopt, true);
}

QCoro::Task<void> DevicesViewModel::RevokeAsync(DeviceItemViewModel* row)
{
    if (!row || !row->RemoveConfirmation().Click())
        co_return;
    QPointer<DeviceItemViewModel> held(row);
    BeginAction(row);
    co_await FinishActionAsync(held, RevokeRequestAsync(row->Id()), std::nullopt, false);
}

QCoro::Task<void> DevicesViewModel::RevokeRequestAsync(QUuid id)
{
    try {
        co_await Guard(Api().RevokeDeviceAsync(id, m_panelToken));
    } catch (const Client::AppApiException& refusal) {
        // Removed a moment ago by someone else: the same outcome.
        if (refusal.ErrorCode() != QStringLiteral("not_found"))
            throw;
    }
    // The stamp keeps a listing under way from bringing the row back.
    m_versions.Received(id);
    // Does nothing if a record that came through Apply has already removed the row during the
    // wait.
    Remove(id);
    Refresh();
}

// ---- Personal tabs --------------------------------------------------------

QString DevicesViewModel::DescribeTab(std::exception_ptr error)
{
    // Codes with a wording of their own for tabs are tested first; validation_failed, for one,
    // quotes the length limit of tab names here and that of device names in Describe.
    const std::optional<QString> code = CodeOf(error);
    if (code == QStringLiteral("too_many_device_tabs"))
        return Formatted(DevicesTexts::TooManyTabs(), MaxTabs);
    if (code == QStringLiteral("validation_failed"))
        return Formatted(DevicesTexts::TabNameInvalid(), MaxTabNameLength);
    if (code == QStringLiteral("not_found"))
        return DevicesTexts::TabOrDeviceGone();
    return Describe(error);
}

DeviceTabViewModel* DevicesViewModel::FindTab(const std::optional<QUuid>& id) const
{
    // Two empty optionals are equal, so an empty id finds the All tab.
    for (DeviceTabViewModel* tab : m_tabs->Rows())
        if (tab->Id() == id)
            return tab;
    return nullptr;
}

QCoro::Task<void> DevicesViewModel::ReloadTabsAsync()
{
    // Listings overlap; one that started earlier must not undo a later one
    // that has already applied (a tab just created would vanish).
    const quint64 started = ++m_tabListingsStarted;
    QList<DeviceTabDto> listed;
    bool offered = true;
    std::optional<QString> failure;
    try {
        listed = co_await Guard(Api().ListDeviceTabsAsync(m_panelToken));
    } catch (const PageClosed&) {
        // The callers stop here too: nothing of the page is touched again.
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (IsOwnCancellation(error))
            co_return;
        // For the listing itself this code means that personal tabs aren't offered. That is no
        // error: the page shows the All tab alone.
        if (CodeOf(error) == QStringLiteral("not_found")) {
            offered = false;
        } else {
            TraceHandledFailure();
            failure = DescribeTab(error);
        }
    }
    // Example: listings 1 and 2 start, 2 is applied first and sets the mark to 2; listing 1 then
    // finds 2 > 1 and drops out, with its failure if it had one.
    if (m_tabListingApplied > started)
        co_return;
    if (failure) {
        SetErrorMessage(failure);
        co_return;
    }
    // Marked only for a listing that succeeded, so a later one that failed doesn't shut out an
    // earlier one still on its way.
    m_tabListingApplied = started;
    ApplyTabs(offered ? listed : QList<DeviceTabDto>());
    SetTabsAvailable(offered);
}

// Rebuilds the strip in the order of the listing but keeps the objects of tabs that remain, so an
// armed delete and, while the name stays the same, a rename being typed survive the reload.
void DevicesViewModel::ApplyTabs(const QList<DeviceTabDto>& list)
{
    const std::optional<QUuid> remembered = m_selectedTab ? m_selectedTab->Id() : std::nullopt;
    QHash<QUuid, DeviceTabViewModel*> existing;
    for (DeviceTabViewModel* tab : OwnTabs())
        existing.insert(*tab->Id(), tab);

    QList<DeviceTabViewModel*> tabs { m_allTab };
    QSet<QUuid> seen;
    QList<const DeviceTabDto*> entries;
    for (const DeviceTabDto& dto : list) {
        // A null id would clash with the All tab's key in the model, and a repeated one would make
        // a second tab with the same key; the first entry wins.
        if (dto.Id.isNull() || seen.contains(dto.Id))
            continue;
        seen.insert(dto.Id);
        entries.append(&dto);
    }
    // Counted after the skipping, because Update judges by it which tab is the last.
    const int count = static_cast<int>(entries.size());
    for (const DeviceTabDto* dto : entries) {
        // Taking each listed tab out leaves in existing just those the server no longer has.
        DeviceTabViewModel* tab = existing.take(dto->Id);
        if (!tab)
            tab = new DeviceTabViewModel(dto->Id, dto->Name, m_time, this);
        tab->Update(*dto, count);
        tabs.append(tab);
    }
    // The model drops the missing tabs before they are deleted. m_selectedTab may still point to
    // one until SetSelectedTab runs below, which works because deleteLater waits for the event
    // loop.
    m_tabs->Update(tabs);
    for (DeviceTabViewModel* gone : std::as_const(existing))
        gone->deleteLater();

    for (DeviceItemViewModel* row : m_order)
        GiveTabs(row);

    DeviceTabViewModel* selected = FindTab(remembered);
    SetSelectedTab(selected ? selected : m_allTab);
    // SetSelectedTab refreshes only if the selection changes, but counts and matches are due after
    // each new list.
    Refresh();
}

void DevicesViewModel::SetSelectedTab(DeviceTabViewModel* tab)
{
    // Null is ignored, so the selection can be moved but not cleared.
    if (!tab || tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    for (DeviceTabViewModel* each : m_tabs->Rows())
        each->SetSelected(each == tab);
    emit SelectedTabChanged();
    Refresh();
}

void DevicesViewModel::SelectTab(DeviceTabViewModel* tab)
{
    SetSelectedTab(tab);
}

void DevicesViewModel::SetTabsAvailable(bool available)
{
    if (m_tabsAvailable == available)
        return;
    m_tabsAvailable = available;
    emit TabsAvailableChanged();
}

void DevicesViewModel::SetNewTabName(const QString& name)
{
    if (m_newTabName == name)
        return;
    m_newTabName = name;
    emit NewTabNameChanged();
}

// Runs one tab request and words its failure. A failed reload inside the action isn't thrown but
// sets its own message, which is why the message is left alone when nothing is caught here.
QCoro::Task<void> DevicesViewModel::TabActionAsync(const std::function<QCoro::Task<void>()>& action)
{
    SetErrorMessage(std::nullopt);
    std::optional<QString> failure;
    try {
        // Called inside the try, so that an exception thrown while the task is being made is
        // caught too.
        co_await action();
    } catch (const PageClosed&) {
        co_return;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const OperationCanceled&) {
        if (m_panelToken.IsCancellationRequested())
            co_return;
        throw;
    } catch (...) {
        try {
            TraceHandledFailure();
        } catch (const PageClosed&) {
            co_return;
        }
        failure = DescribeTab(std::current_exception());
    }
    if (failure)
        SetErrorMessage(failure);
}

QCoro::Task<void> DevicesViewModel::CreateTabAsync()
{
    const std::function<QCoro::Task<void>()> action = [this] { return CreateTabCoreAsync(); };
    co_await TabActionAsync(action);
}

QCoro::Task<void> DevicesViewModel::CreateTabCoreAsync()
{
    const QString name = m_newTabName.trimmed();
    if (name.isEmpty())
        co_return;
    const DeviceTabDto created = co_await Guard(Api().CreateDeviceTabAsync(name, m_panelToken));
    // Emptied only once the tab exists, so a refused name stays in the box to be corrected.
    SetNewTabName(QString());
    co_await ReloadTabsAsync();
    // The new tab's object is made by the reload; if that failed there is none, and the selection
    // stays.
    if (DeviceTabViewModel* tab = FindTab(created.Id))
        SetSelectedTab(tab);
}

QCoro::Task<void> DevicesViewModel::CreateTabWithDeviceAsync(DeviceItemViewModel* row)
{
    if (!row)
        co_return;
    QPointer<DeviceItemViewModel> held(row);
    const std::function<QCoro::Task<void>()> action = [this, held] { return CreateTabWithDeviceCoreAsync(held); };
    co_await TabActionAsync(action);
}

QCoro::Task<void> DevicesViewModel::CreateTabWithDeviceCoreAsync(QPointer<DeviceItemViewModel> row)
{
    if (!row)
        co_return;
    const QString name = row->NewTabName().trimmed();
    if (name.isEmpty())
        co_return;
    // Copied before the first wait, after which the row may be gone.
    const QUuid device = row->Id();
    const DeviceTabDto created = co_await Guard(Api().CreateDeviceTabAsync(name, m_panelToken));
    // Needs the id that the first request returned, so the two can't run side by side.
    co_await Guard(Api().FileDeviceAsync(created.Id, device, true, m_panelToken));
    if (row)
        row->SetNewTabName(QString());
    co_await ReloadTabsAsync();
}

QCoro::Task<void> DevicesViewModel::RenameTabAsync(DeviceTabViewModel* tab)
{
    if (!tab)
        co_return;
    QPointer<DeviceTabViewModel> held(tab);
    const std::function<QCoro::Task<void>()> action = [this, held]() -> QCoro::Task<void> {
        const QString name = held ? held->EditName().trimmed() : QString();
        // The order matters: held is tested before it is read, and past IsAll the id has a value,
        // which the last return dereferences.
        if (!held || held->IsAll() || name.isEmpty() || name == held->Name()) {
            if (held)
                held->SetEditName(held->Name());
            // The action has to return a task, and this one ends at once.
            return UpdateTabCoreAsync(QUuid(), QString(), std::nullopt);
        }
        return UpdateTabCoreAsync(*held->Id(), name, std::nullopt);
    };
    co_await TabActionAsync(action);
}

// Serves renaming, which gives a name and no position, and moving, which gives a position and a
// null name. The tab objects change only through the reload.
QCoro::Task<void> DevicesViewModel::UpdateTabCoreAsync(QUuid id, QString name, std::optional<int32_t> position)
{
    // A null id: nothing to send.
    if (id.isNull())
        co_return;
    co_await Guard(Api().UpdateDeviceTabAsync(id, std::move(name), position, m_panelToken));
    co_await ReloadTabsAsync();
}

QCoro::Task<void> DevicesViewModel::MoveTabAsync(DeviceTabViewModel* tab, int delta)
{
    if (!tab || tab->IsAll())
        co_return;
    const QUuid id = *tab->Id();
    // Relative to the last applied listing: a tab at 2 moved by -1 asks for 1.
    const int32_t position = tab->Position() + delta;
    const std::function<QCoro::Task<void>()> action
        = [this, id, position] { return UpdateTabCoreAsync(id, QString(), position); };
    co_await TabActionAsync(action);
}

QCoro::Task<void> DevicesViewModel::DeleteTabAsync(DeviceTabViewModel* tab)
{
    // Click stands last, so the All tab can't arm it, and only a click that returns true goes on
    // to delete.
    if (!tab || tab->IsAll() || !tab->DeleteConfirmation().Click())
        co_return;
    const QUuid id = *tab->Id();
    const std::function<QCoro::Task<void>()> action = [this, id] { return DeleteTabCoreAsync(id); };
    co_await TabActionAsync(action);
}

QCoro::Task<void> DevicesViewModel::DeleteTabCoreAsync(QUuid id)
{
    co_await Guard(Api().DeleteDeviceTabAsync(id, m_panelToken));
    co_await ReloadTabsAsync();
}

QCoro::Task<void> DevicesViewModel::FileAsync(const DeviceTabChoice& choice, bool isChecked)
{
    // The choice goes with the next rebuild of the check boxes: keep its ids.
    return FileCoreAsync(choice.TabId(), choice.DeviceId(), isChecked);
}

QCoro::Task<void> DevicesViewModel::FileCoreAsync(QUuid tabId, QUuid deviceId, bool add)
{
    const std::function<QCoro::Task<void>()> action
        = [this, tabId, deviceId, add] { return FileRequestAsync(tabId, deviceId, add); };
    co_await TabActionAsync(action);
}

QCoro::Task<void> DevicesViewModel::FileRequestAsync(QUuid tabId, QUuid deviceId, bool add)
{
    // Kept here because co_await isn't allowed inside a catch block and the reload has to run
    // after a failure too.
    std::exception_ptr failure;
    try {
        co_await Guard(Api().FileDeviceAsync(tabId, deviceId, add, m_panelToken));
    } catch (const PageClosed&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // The server's state, refused or not, rebuilds the check boxes.
    co_await ReloadTabsAsync();
    // Thrown after the reload, so its text, set by TabActionAsync, replaces one the reload may
    // have set.
    if (failure)
        std::rethrow_exception(failure);
}

// ---- Commands -------------------------------------------------------------

AsyncRelayCommand* DevicesViewModel::ConnectCommand()
{
    // The parameter is turned into a row when the command runs; a wrong one becomes null and the
    // action returns at once. The commands below work the same way.
    return AsyncCommand(m_connectCommand, [this](const QVariant& p) { return ConnectAsync(RowOf(p)); });
}

AsyncRelayCommand* DevicesViewModel::ReturnToSessionCommand()
{
    return AsyncCommand(m_returnCommand, [this](const QVariant& p) { return ReturnToSessionAsync(RowOf(p)); });
}

AsyncRelayCommand* DevicesViewModel::TakeOverCommand()
{
    return AsyncCommand(m_takeOverCommand, [this](const QVariant& p) { return TakeOverAsync(RowOf(p)); });
}

AsyncRelayCommand* DevicesViewModel::WakeCommand()
{
    return AsyncCommand(m_wakeCommand, [this](const QVariant& p) { return WakeAsync(RowOf(p)); });
}

AsyncRelayCommand* DevicesViewModel::UpdateNowCommand()
{
    return AsyncCommand(m_updateNowCommand, [this](const QVariant& p) { return UpdateNowAsync(RowOf(p)); });
}

AsyncRelayCommand* DevicesViewModel::RenameCommand()
{
    return AsyncCommand(m_renameCommand, [this](const QVariant& p) { return RenameAsync(RowOf(p)); });
}

AsyncRelayCommand* DevicesViewModel::RevokeCommand()
{
    return AsyncCommand(m_revokeCommand, [this](const QVariant& p) { return RevokeAsync(RowOf(p)); });
}

RelayCommand* DevicesViewModel::SelectTabCommand()
{
    // A plain command, since selecting a tab sends no request and there is nothing to wait for.
    return Command(m_selectTabCommand, [this](const QVariant& p) { SelectTab(TabOf(p)); });
}

AsyncRelayCommand* DevicesViewModel::CreateTabCommand()
{
    // Needs no parameter: the name is taken from m_newTabName.
    return AsyncCommand(m_createTabCommand, [this] { return CreateTabAsync(); });
}

AsyncRelayCommand* DevicesViewModel::CreateTabWithDeviceCommand()
{
    // Gets the row and not a name, which is read from the row's NewTabName.
    return AsyncCommand(
        m_createTabWithDeviceCommand, [this](const QVariant& p) { return CreateTabWithDeviceAsync(RowOf(p)); });
}

AsyncRelayCommand* DevicesViewModel::RenameTabCommand()
{
    return AsyncCommand(m_renameTabCommand, [this](const QVariant& p) { return RenameTabAsync(TabOf(p)); });
}

AsyncRelayCommand* DevicesViewModel::MoveTabLeftCommand()
{
    return AsyncCommand(m_moveTabLeftCommand, [this](const QVariant& p) { return MoveTabLeftAsync(TabOf(p)); });
}

AsyncRelayCommand* DevicesViewModel::MoveTabRightCommand()
{
    return AsyncCommand(m_moveTabRightCommand, [this](const QVariant& p) { return MoveTabRightAsync(TabOf(p)); });
}

AsyncRelayCommand* DevicesViewModel::DeleteTabCommand()
{
    return AsyncCommand(m_deleteTabCommand, [this](const QVariant& p) { return DeleteTabAsync(TabOf(p)); });
}

// ---- Device access --------------------------------------------------------

DevicesViewModel::OpenedAccess DevicesViewModel::OpenAccess()
{
    // The flag tells the caller whether the view model was there already, true, or has just been
    // made, false.
    if (m_access)
        return { m_access.data(), true };
    m_access = new DeviceAccessViewModel(Api(), m_panelToken, this);
    return { m_access.data(), false };
}

QCoro::Task<void> DevicesViewModel::EditAccessAsync(DeviceItemViewModel* row)
{
    if (!row)
        co_return;
    // A child of the row, so it goes when the row is deleted; the QPointer shows that after the
    // wait.
    QPointer<DeviceAccessEditor> editor = new DeviceAccessEditor(row->Id(), row->Name(), row);
    // Busy before the row holds it: SaveAccessAsync turns a busy editor away, so one that isn't
    // loaded yet can't be saved.
    editor->SetIsBusy(true);
    DeviceAccessEditor* previous = row->AccessEditor();
    row->SetAccessEditor(editor);
    // One still loading finishes against itself; an idle one is no one's now.
    if (previous && !previous->IsBusy())
        previous->deleteLater();
    // Held until the editor is idle again; an exception that left at once would keep it busy for
    // good.
    std::exception_ptr failure;
    try {
        const auto state = co_await Guard(Api().GetDeviceAccessAsync(m_panelToken));
        if (editor)
            editor->Fill(state);
    } catch (...) {
        failure = std::current_exception();
    }
    if (editor) {
        // Failures that Handled accepts are shown in the editor; the others are thrown on below,
        // once the busy flag is cleared.
        if (failure && DeviceAccessViewModel::Handled(failure))
            editor->SetErrorMessage(DeviceAccessViewModel::Describe(failure));
        editor->SetIsBusy(false);
    }
    if (failure && !DeviceAccessViewModel::Handled(failure))
        std::rethrow_exception(failure);
}

QCoro::Task<void> DevicesViewModel::SaveAccessAsync(DeviceItemViewModel* row)
{
    DeviceAccessEditor* editor = row ? row->AccessEditor() : nullptr;
    // Also keeps two saves of the same editor from overlapping.
    if (!editor || editor->IsBusy())
        co_return;
    editor->SetErrorMessage(std::nullopt);
    editor->SetIsBusy(true);
    co_await SaveAccessCoreAsync(editor);
}

// Saves in two steps. A first PUT, with Request(true), asks what the change would do; if
// AccessLoss finds a loss, it is put on the editor and the save ends there. Otherwise, or if the
// editor already carries a loss from an earlier save, the PUT with Request(false) follows and the
// state is read back.
QCoro::Task<void> DevicesViewModel::SaveAccessCoreAsync(QPointer<DeviceAccessEditor> editor)
{
    // Read unchecked, since the task runs at once up to its first wait and the caller has just
    // tested the editor.
    const QUuid deviceId = editor->DeviceId();
    const QString path = Contracts::App::DeviceAccessApi::DevicePath(deviceId);
    std::exception_ptr failure;
    try {
        bool commit = true;
        if (!editor->Loss()) {
            const auto impact = co_await Guard(Api().SendAsync<Contracts::App::DeviceAccessImpactDto>(
                "PUT", path, m_panelToken, editor->Request(true)));
            if (const auto loss = DeviceAccessViewModel::AccessLoss(impact)) {
                if (editor)
                    editor->SetLoss(loss);
                // Set even if the editor is gone: a loss that nobody was shown must not be
                // committed.
                commit = false;
            }
        }
        // The editor is tested again because the first request may have outlasted it, and the
        // second takes its content from it.
        if (commit && editor) {
            co_await Guard(Api().SendAsync<Contracts::App::DeviceAccessImpactDto>(
                "PUT", path, m_panelToken, editor->Request(false)));
            const auto state = co_await Guard(Api().GetDeviceAccessAsync(m_panelToken));
            if (editor) {
                editor->Fill(state);
                editor->SetSavedMessage(DevicesTexts::AccessSaved());
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Stands after the try and not in its handler, because the reload below needs co_await.
    if (failure && DeviceAccessViewModel::Handled(failure) && editor) {
        editor->SetErrorMessage(DeviceAccessViewModel::Describe(failure));
        bool gone = false;
        try {
            std::rethrow_exception(failure);
        } catch (const Client::AppApiException& refusal) {
            gone = refusal.ErrorCode() == QStringLiteral("not_found");
        } catch (...) {
        }
        // The editor shows this failure now, so it is dropped; only a failure of the reload can
        // take its place.
        failure = nullptr;
        if (gone) {
            // The settings-gone text announces a reload.
            try {
                const auto state = co_await Guard(Api().GetDeviceAccessAsync(m_panelToken));
                if (editor)
                    editor->Fill(state);
            } catch (...) {
                // A failure of the reload that Handled accepts is passed over, as the editor
                // already shows a message.
                if (!DeviceAccessViewModel::Handled(std::current_exception()))
                    failure = std::current_exception();
            }
        }
    }
    // Comes after the reload, so the editor can't be saved again while a Fill is still due.
    if (editor)
        editor->SetIsBusy(false);
    if (failure && !DeviceAccessViewModel::Handled(failure))
        std::rethrow_exception(failure);
}

AsyncRelayCommand* DevicesViewModel::EditAccessCommand()
{
    return AsyncCommand(m_editAccessCommand, [this](const QVariant& p) { return EditAccessAsync(RowOf(p)); });
}

AsyncRelayCommand* DevicesViewModel::SaveAccessCommand()
{
    // Gets the row and not the editor: SaveAccessAsync takes the editor the row holds at that
    // moment.
    return AsyncCommand(m_saveAccessCommand, [this](const QVariant& p) { return SaveAccessAsync(RowOf(p)); });
}

} // namespace Ostrel::App::ViewModels
