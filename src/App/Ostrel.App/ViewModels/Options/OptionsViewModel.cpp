/*
 * Keeps the stored audio options, the two device lists and the two selections in step. A refresh,
 * launched by the timer tick, lists the devices on a pool thread, then refills both lists and
 * derives each selection from the stored id. A pick travels the other way, through SetSelection
 * and SaveDevice to Apply, which writes the store. m_loading separates the two directions: while
 * it is set, a selection changes and notifies but saves nothing.
 */
#include "OptionsViewModel.h"

#include "common/Errors.h"
#include "localization/Texts/AudioTexts.h"
#include "media/Audio/AudioDevices.h"

#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QVariantMap>

#include <QCoroFuture>

#include <exception>

namespace Ostrel::App::ViewModels {

namespace {

using Core::Presentation::AudioChoices;
using Media::Audio::AudioDevices;

// The stores keep "no device" as a null text.
std::optional<QString> IdOf(const QString& stored)
{
    return stored.isNull() ? std::nullopt : std::optional<QString>(stored);
}

// The reverse of IdOf: none becomes a null text, which IdOf reads back as none.
QString Stored(const std::optional<QString>& text)
{
    return text ? *text : QString();
}

} // namespace

OptionsViewModel::OptionsViewModel(std::shared_ptr<const Client::AudioOptionsStore> store, DeviceLister lister,
    const TimeSource& time, QObject* parent)
    : PageViewModel(parent)
    , m_store(std::move(store))
    , m_lister(std::move(lister))
{
    if (!m_store)
        throw ArgumentError(QStringLiteral("store"));
    if (!m_lister)
        throw ArgumentError(QStringLiteral("lister"));
    m_timer = time.CreateUiTimer();
    m_canChooseDevices = true;
    m_outputs = new AudioChoiceList(this);
    m_inputs = new AudioChoiceList(this);
    // Must come before FillLists and Select, which take the stored ids and names from m_options.
    m_options = m_store->Load();
    AudioDevices::Prefer(IdOf(m_options.OutputId), IdOf(m_options.InputId));
    connect(m_timer.get(), &IUiTimer::Tick, this, [this] { Launch(RefreshAsync()); });
    // Until the first refresh a stored device shows as unplugged.
    m_loading = true;
    FillLists({});
    Select();
    m_microphoneAtStart = m_options.MicrophoneAtStart;
    m_clientSoundAtStart = m_options.ClientSoundAtStart;
    m_loading = false;
}

OptionsViewModel::~OptionsViewModel()
{
    // Called here because the base destructor can no longer reach this class's OnDispose; m_timer
    // still exists at this point.
    Dispose();
}

OptionsViewModel::DeviceLister OptionsViewModel::DefaultLister()
{
    return &AudioDevices::List;
}

void OptionsViewModel::OnDispose()
{
    m_timer->Stop();
}

void OptionsViewModel::StartRefreshTimer()
{
    // OnDispose runs once, so a timer started after it would not be stopped by it.
    if (!IsDisposed())
        m_timer->Start(RefreshInterval);
}

void OptionsViewModel::StopRefreshTimer()
{
    m_timer->Stop();
}

bool OptionsViewModel::IsRefreshTimerRunning() const
{
    return m_timer->IsRunning();
}

QVariant OptionsViewModel::ValueOf(const std::optional<AudioChoice>& choice)
{
    if (!choice)
        return {};
    return QVariantMap { { QStringLiteral("DeviceId"), choice->DeviceId ? QVariant(*choice->DeviceId) : QVariant() },
        { QStringLiteral("Label"), choice->Label }, { QStringLiteral("IsUnplugged"), choice->IsUnplugged } };
}

std::optional<QString> OptionsViewModel::WarningOf(const std::optional<AudioChoice>& choice)
{
    if (choice && choice->IsUnplugged)
        return Core::Texts::AudioTexts::UnpluggedWarning();
    return std::nullopt;
}

void OptionsViewModel::SetSelectedOutput(std::optional<AudioChoice> choice)
{
    SetSelection(true, std::move(choice));
}

void OptionsViewModel::SetSelectedInput(std::optional<AudioChoice> choice)
{
    SetSelection(false, std::move(choice));
}

void OptionsViewModel::SetSelectedOutputIndex(int index)
{
    // A picker whose list is being refilled may write back a reset index.
    if (m_loading || index < 0 || index >= m_outputs->Count())
        return;
    SetSelectedOutput(m_outputs->At(index).Choice);
}

void OptionsViewModel::SetSelectedInputIndex(int index)
{
    if (m_loading || index < 0 || index >= m_inputs->Count())
        return;
    SetSelectedInput(m_inputs->At(index).Choice);
}

// Both directions share this path for user picks and for restored selections. An equal choice
// returns false with no signal and no save. Otherwise the save falls between the two rounds of
// notifications, so a listener to a changed signal finds m_options already up to date.
bool OptionsViewModel::SetSelection(bool output, std::optional<AudioChoice> choice)
{
    std::optional<AudioChoice>& field = output ? m_selectedOutput : m_selectedInput;
    if (field == choice)
        return false;
    const char* const names[3] = { output ? "SelectedOutput" : "SelectedInput",
        output ? "OutputWarning" : "InputWarning", output ? "HasOutputWarning" : "HasInputWarning" };
    for (const char* name : names)
        OnPropertyChanging(name);
    field = std::move(choice);
    SaveDevice(output);
    for (const char* name : names)
        OnPropertyChanged(name);
    if (output)
        emit SelectedOutputIndexChanged();
    else
        emit SelectedInputIndexChanged();
    return true;
}

void OptionsViewModel::SetMicrophoneAtStart(bool on)
{
    if (on == m_microphoneAtStart)
        return;
    OnPropertyChanging("MicrophoneAtStart");
    m_microphoneAtStart = on;
    if (!m_loading) {
        m_options.MicrophoneAtStart = on;
        m_store->Save(m_options);
    }
    OnPropertyChanged("MicrophoneAtStart");
}

void OptionsViewModel::SetClientSoundAtStart(bool on)
{
    if (on == m_clientSoundAtStart)
        return;
    OnPropertyChanging("ClientSoundAtStart");
    m_clientSoundAtStart = on;
    if (!m_loading) {
        m_options.ClientSoundAtStart = on;
        m_store->Save(m_options);
    }
    OnPropertyChanged("ClientSoundAtStart");
}

void OptionsViewModel::SaveDevice(bool output)
{
    if (m_loading)
        return;
    const std::optional<AudioChoice>& choice = output ? m_selectedOutput : m_selectedInput;
    QString& storedId = output ? m_options.OutputId : m_options.InputId;
    QString& storedName = output ? m_options.OutputName : m_options.InputName;
    // The unplugged entry carries the stored id, so choosing it saves nothing.
    if (!choice || choice->DeviceId == IdOf(storedId))
        return;
    storedId = Stored(choice->DeviceId);
    // The name is kept beside the id to label the device while it is unplugged. Going from a
    // stored device to the choice without a DeviceId turns both texts null, so Apply then passes
    // none for that direction.
    storedName = choice->DeviceId ? choice->Label : QString();
    Apply();
}

void OptionsViewModel::Apply()
{
    AudioDevices::Prefer(IdOf(m_options.OutputId), IdOf(m_options.InputId));
    m_store->Save(m_options);
}

void OptionsViewModel::FillLists(const Listing& listing)
{
    // Both lists are filled before either signal goes out, so a listener that reads both indexes
    // never mixes a new list with an old one.
    const bool outputs = m_outputs->Fill(
        AudioChoices::Build(listing.Outputs, IdOf(m_options.OutputId), IdOf(m_options.OutputName)));
    const bool inputs = m_inputs->Fill(
        AudioChoices::Build(listing.Inputs, IdOf(m_options.InputId), IdOf(m_options.InputName)));
    // The selection may now stand on another row.
    if (outputs)
        emit SelectedOutputIndexChanged();
    if (inputs)
        emit SelectedInputIndexChanged();
}

void OptionsViewModel::Select()
{
    // The constructor and RefreshAsync call this with loading already on; restoring the earlier
    // value keeps their loading phase from ending here.
    const bool wasLoading = m_loading;
    m_loading = true;
    // Looked up by the stored id, not by the previous selection, so a pick saved while a listing
    // was running is kept.
    SetSelection(true, AudioChoices::Selected(m_outputs->Choices(), IdOf(m_options.OutputId)));
    SetSelection(false, AudioChoices::Selected(m_inputs->Choices(), IdOf(m_options.InputId)));
    m_loading = wasLoading;
}

// Static, with its own copy of the lister, so the worker never touches the page and may outlive
// it. The promise is shared because QPromise can only be moved, while the pool's std::function
// needs a copyable callable.
QCoro::Task<OptionsViewModel::Listing> OptionsViewModel::ListAsync(DeviceLister lister)
{
    auto promise = std::make_shared<QPromise<Listing>>();
    QFuture<Listing> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, lister = std::move(lister)] {
        try {
            Listing listing;
            listing.Outputs = lister(true);
            listing.Inputs = lister(false);
            promise->addResult(std::move(listing));
        } catch (...) {
            // An exception must not leave the pool thread; stored here, it is rethrown to the
            // coroutine that awaits the future.
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    co_await future;
    co_return future.result();
}

QCoro::Task<void> OptionsViewModel::RefreshAsync()
{
    // Keeps runs from overlapping: if a listing starts at second 3 and takes 4 seconds, the tick
    // at 6 returns at once and the one at 9 starts the next.
    if (!m_canChooseDevices || m_refreshing)
        co_return;
    m_refreshing = true;
    QPointer<OptionsViewModel> self(this);
    std::exception_ptr failure;
    try {
        // Guard throws PageClosed if the page was closed during the wait, so the lines below never
        // run on a deleted page.
        const Listing listing = co_await Guard(ListAsync(m_lister));
        // Set only after the await, so picks made while the devices are being listed are still
        // saved.
        m_loading = true;
        FillLists(listing);
        Select();
    } catch (...) {
        failure = std::current_exception();
    }
    // Reset on success and failure alike, unless the page is deleted: a m_refreshing left on would
    // make every later refresh return at once.
    if (self) {
        m_loading = false;
        m_refreshing = false;
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace Ostrel::App::ViewModels
