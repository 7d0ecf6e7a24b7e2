#pragma once

#include "App/Ostrel.App/ViewModels/PageViewModel.h"
#include "App/Ostrel.App/ViewModels/Options/ChoiceList.h"
#include "client/Stores/OptionStores.h"
#include "common/TimeSource.h"
#include "common/UiTimer.h"
#include "media/Camera/CameraChoices.h"
#include "media/Camera/CameraDevice.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Ostrel::App::ViewModels {

using CameraChoiceRow = ChoiceRow<Media::CameraChoice>;

// The entries of the camera picker, in the roles "Label", "CameraId" (null
// for the automatic entry) and "IsUnplugged".
class CameraChoiceList : public ChoiceList<Media::CameraChoice> {
public:
    explicit CameraChoiceList(QObject* parent = nullptr);
};

// The camera page of the options: the camera that films the technician in
// a chat. The cameras are listed again every 3 s while the options section
// is shown; a stored camera that is not plugged in stays in the list as an
// unplugged entry with a warning. A change is saved and handed to the media
// layer at once, never while the page fills its list (loading). UI thread only.
//
// A failing listing is reported once to the UI error hook, not at every
// tick: again only after a listing has succeeded or once the section has
// been left and is shown anew.
class CameraOptionsViewModel : public PageViewModel {
    Q_OBJECT
    Q_PROPERTY(Ostrel::App::ViewModels::ValueListModel* Choices READ ChoicesModel CONSTANT)
    // The selection as a map of "CameraId", "Label" and "IsUnplugged"; null for none.
    Q_PROPERTY(QVariant Selected READ SelectedValue NOTIFY SelectedChanged)
    // -1 for none; a write while loading or out of range is ignored.
    Q_PROPERTY(int SelectedIndex READ SelectedIndex WRITE SetSelectedIndex NOTIFY SelectedIndexChanged)
    // Empty while there is none.
    Q_PROPERTY(QString Warning READ WarningText NOTIFY WarningChanged)
    Q_PROPERTY(bool HasWarning READ HasWarning NOTIFY HasWarningChanged)
    Q_PROPERTY(bool CanChoose READ CanChoose CONSTANT)
public:
    // The computer's cameras; called on a worker thread.
    using CameraLister = std::function<QList<Media::CameraDevice>()>;

    static constexpr std::chrono::seconds RefreshInterval { 3 };

    // A null store or lister is refused.
    explicit CameraOptionsViewModel(std::shared_ptr<const Client::CameraOptionsStore> store,
        CameraLister lister = DefaultLister(), const TimeSource& time = TimeSource::System(), QObject* parent = nullptr);
    ~CameraOptionsViewModel() override;

    static CameraLister DefaultLister();

    // As last loaded or saved.
    const Client::CameraOptions& Options() const { return m_options; }

    CameraChoiceList* Choices() const { return m_choices; }
    ValueListModel* ChoicesModel() const { return m_choices; }

    const std::optional<Media::CameraChoice>& Selected() const { return m_selected; }
    void SetSelected(std::optional<Media::CameraChoice> choice);
    QVariant SelectedValue() const;
    int SelectedIndex() const { return m_choices->IndexOf(m_selected); }
    void SetSelectedIndex(int index);

    std::optional<QString> Warning() const;
    QString WarningText() const { return Warning().value_or(QString()); }
    bool HasWarning() const { return Warning().has_value(); }

    bool CanChoose() const { return m_canChoose; }
    bool IsLoading() const { return m_loading; }
    bool IsRefreshing() const { return m_refreshing; }

    // Lists the cameras on a worker thread and brings the list and the
    // selection up to date; returns at once while a refresh runs. A failing
    // listing leaves the list as it was and is reported, not thrown.
    QCoro::Task<void> RefreshAsync();

    // The home page runs the timer while the options section is shown;
    // stopping it (the section left) lets the next showing report a failing
    // listing again.
    void StartRefreshTimer();
    void StopRefreshTimer();
    bool IsRefreshTimerRunning() const;

signals:
    void SelectedChanged();
    void SelectedIndexChanged();
    void WarningChanged();
    void HasWarningChanged();

protected:
    void OnDispose() override;

private:
    static QCoro::Task<QList<Media::CameraDevice>> ListAsync(CameraLister lister);
    void Fill(const QList<Media::CameraChoice>& choices);
    void Save();

    std::shared_ptr<const Client::CameraOptionsStore> m_store;
    CameraLister m_lister;
    std::unique_ptr<IUiTimer> m_timer;
    bool m_canChoose = true;
    CameraChoiceList* m_choices = nullptr;
    Client::CameraOptions m_options;
    std::optional<Media::CameraChoice> m_selected;
    bool m_loading = false;
    bool m_refreshing = false;
    bool m_failureReported = false;
};

} // namespace Ostrel::App::ViewModels
