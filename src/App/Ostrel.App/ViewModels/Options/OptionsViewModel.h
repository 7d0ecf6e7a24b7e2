#pragma once

#include "App/Ostrel.App.Core/Presentation/AudioChoices.h"
#include "App/Ostrel.App/ViewModels/Options/AudioChoiceList.h"
#include "App/Ostrel.App/ViewModels/PageViewModel.h"
#include "client/Stores/OptionStores.h"
#include "common/TimeSource.h"
#include "common/UiTimer.h"
#include "media/Audio/AudioDevice.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Ostrel::App::ViewModels {

// The audio page of the options: the loudspeaker and the microphone, and
// what a support session starts with. Every change is saved at once, never
// while the page fills its own lists or restores its selection (loading). A
// stored device that is not listed stays in its list as an unplugged entry
// with a warning, and the stored choice is kept. UI thread only.
//
// A view binds a picker to SelectedOutputIndex / SelectedInputIndex, the
// row of the selection in Outputs / Inputs, which it writes back only when
// the technician picks an entry (the kit's ComboBox selectedIndex/picked).
class OptionsViewModel : public PageViewModel {
    Q_OBJECT
    Q_PROPERTY(Ostrel::App::ViewModels::ValueListModel* Outputs READ OutputsModel CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::ValueListModel* Inputs READ InputsModel CONSTANT)
    // The selection as a map of "DeviceId", "Label" and "IsUnplugged"; null for none.
    Q_PROPERTY(QVariant SelectedOutput READ SelectedOutputValue NOTIFY SelectedOutputChanged)
    Q_PROPERTY(QVariant SelectedInput READ SelectedInputValue NOTIFY SelectedInputChanged)
    // -1 for none; a write while loading or out of range is ignored.
    Q_PROPERTY(int SelectedOutputIndex READ SelectedOutputIndex WRITE SetSelectedOutputIndex NOTIFY
            SelectedOutputIndexChanged)
    Q_PROPERTY(int SelectedInputIndex READ SelectedInputIndex WRITE SetSelectedInputIndex NOTIFY
            SelectedInputIndexChanged)
    // Empty while there is none.
    Q_PROPERTY(QString OutputWarning READ OutputWarningText NOTIFY OutputWarningChanged)
    Q_PROPERTY(bool HasOutputWarning READ HasOutputWarning NOTIFY HasOutputWarningChanged)
    Q_PROPERTY(QString InputWarning READ InputWarningText NOTIFY InputWarningChanged)
    Q_PROPERTY(bool HasInputWarning READ HasInputWarning NOTIFY HasInputWarningChanged)
    Q_PROPERTY(bool MicrophoneAtStart READ MicrophoneAtStart WRITE SetMicrophoneAtStart NOTIFY
            MicrophoneAtStartChanged)
    Q_PROPERTY(bool ClientSoundAtStart READ ClientSoundAtStart WRITE SetClientSoundAtStart NOTIFY
            ClientSoundAtStartChanged)
    Q_PROPERTY(bool CanChooseDevices READ CanChooseDevices CONSTANT)
public:
    using AudioChoice = Core::Presentation::AudioChoice;
    using AudioDevice = Media::Audio::AudioDevice;
    // The active endpoints of a direction (true: loudspeakers); called on a
    // worker thread.
    using DeviceLister = std::function<QList<AudioDevice>(bool output)>;

    static constexpr std::chrono::seconds RefreshInterval { 3 };

    // A null store or lister is refused.
    explicit OptionsViewModel(std::shared_ptr<const Client::AudioOptionsStore> store,
        DeviceLister lister = DefaultLister(), const TimeSource& time = TimeSource::System(),
        QObject* parent = nullptr);
    ~OptionsViewModel() override;

    static DeviceLister DefaultLister();

    // As last loaded or saved; the support panel reads it at each session.
    const Client::AudioOptions& Options() const { return m_options; }

    AudioChoiceList* Outputs() const { return m_outputs; }
    AudioChoiceList* Inputs() const { return m_inputs; }
    ValueListModel* OutputsModel() const { return m_outputs; }
    ValueListModel* InputsModel() const { return m_inputs; }

    const std::optional<AudioChoice>& SelectedOutput() const { return m_selectedOutput; }
    const std::optional<AudioChoice>& SelectedInput() const { return m_selectedInput; }
    void SetSelectedOutput(std::optional<AudioChoice> choice);
    void SetSelectedInput(std::optional<AudioChoice> choice);
    QVariant SelectedOutputValue() const { return ValueOf(m_selectedOutput); }
    QVariant SelectedInputValue() const { return ValueOf(m_selectedInput); }
    int SelectedOutputIndex() const { return m_outputs->IndexOf(m_selectedOutput); }
    int SelectedInputIndex() const { return m_inputs->IndexOf(m_selectedInput); }
    void SetSelectedOutputIndex(int index);
    void SetSelectedInputIndex(int index);

    std::optional<QString> OutputWarning() const { return WarningOf(m_selectedOutput); }
    std::optional<QString> InputWarning() const { return WarningOf(m_selectedInput); }
    QString OutputWarningText() const { return OutputWarning().value_or(QString()); }
    QString InputWarningText() const { return InputWarning().value_or(QString()); }
    bool HasOutputWarning() const { return OutputWarning().has_value(); }
    bool HasInputWarning() const { return InputWarning().has_value(); }

    bool MicrophoneAtStart() const { return m_microphoneAtStart; }
    bool ClientSoundAtStart() const { return m_clientSoundAtStart; }
    void SetMicrophoneAtStart(bool on);
    void SetClientSoundAtStart(bool on);

    bool CanChooseDevices() const { return m_canChooseDevices; }
    bool IsLoading() const { return m_loading; }
    bool IsRefreshing() const { return m_refreshing; }

    // Lists the devices on a worker thread and brings both lists and the
    // selection up to date; returns at once while a refresh runs.
    QCoro::Task<void> RefreshAsync();

    // The home page runs the timer while the options section is shown.
    void StartRefreshTimer();
    void StopRefreshTimer();
    bool IsRefreshTimerRunning() const;

signals:
    void SelectedOutputChanged();
    void SelectedInputChanged();
    void SelectedOutputIndexChanged();
    void SelectedInputIndexChanged();
    void OutputWarningChanged();
    void HasOutputWarningChanged();
    void InputWarningChanged();
    void HasInputWarningChanged();
    void MicrophoneAtStartChanged();
    void ClientSoundAtStartChanged();

protected:
    void OnDispose() override;

private:
    struct Listing {
        QList<AudioDevice> Outputs;
        QList<AudioDevice> Inputs;
    };
    static QCoro::Task<Listing> ListAsync(DeviceLister lister);
    static QVariant ValueOf(const std::optional<AudioChoice>& choice);
    static std::optional<QString> WarningOf(const std::optional<AudioChoice>& choice);

    void FillLists(const Listing& listing);
    void Select();
    bool SetSelection(bool output, std::optional<AudioChoice> choice);
    void SaveDevice(bool output);
    void Apply();

    std::shared_ptr<const Client::AudioOptionsStore> m_store;
    DeviceLister m_lister;
    std::unique_ptr<IUiTimer> m_timer;
    bool m_canChooseDevices = true;
    AudioChoiceList* m_outputs = nullptr;
    AudioChoiceList* m_inputs = nullptr;
    Client::AudioOptions m_options;
    std::optional<AudioChoice> m_selectedOutput;
    std::optional<AudioChoice> m_selectedInput;
    bool m_microphoneAtStart = false;
    bool m_clientSoundAtStart = false;
    bool m_loading = false;
    bool m_refreshing = false;
};

} // namespace Ostrel::App::ViewModels
