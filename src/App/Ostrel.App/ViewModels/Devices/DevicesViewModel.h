#pragma once

#include "App/Ostrel.App.Core/Presentation/LiveVersions.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceAccessEditor.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceAccessViewModel.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceItemViewModel.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceTabViewModel.h"
#include "App/Ostrel.App/ViewModels/PageViewModel.h"
#include "App/Ostrel.App/ViewModels/RowListModel.h"
#include "client/Api/ApiClient.h"
#include "common/CancellationToken.h"
#include "common/UiTimer.h"
#include "contracts/App/DeviceRecords.h"
#include "contracts/App/SignInRecords.h"
#include "contracts/App/SupportRecords.h"

#include <QCollator>
#include <QHash>
#include <QPointer>
#include <QList>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace Ostrel::App::ViewModels {

class Navigator;

// The rows of the Devices section, the row object in the role "device".
using DeviceList = RowListModel<DeviceItemViewModel*, QUuid>;
// The tab strip, the All tab first, the tab object in the role "tab".
using DeviceTabList = RowListModel<DeviceTabViewModel*, QUuid>;

// The Devices section: the organisation's computers with permanent access,
// kept sorted (online first, then by name), filtered by the search and the
// selected personal tab, with the device actions and the personal tabs. The
// support panel owns it, drives its listings and forwards the hub's device
// events; its token ends every request and the presence timer. UI thread only.
class DevicesViewModel : public PageViewModel {
    Q_OBJECT
    Q_PROPERTY(Ostrel::App::ViewModels::ValueListModel* Devices READ DeviceModel CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::ValueListModel* Tabs READ TabModel CONSTANT)
    Q_PROPERTY(bool IsAdmin READ IsAdmin CONSTANT)
    Q_PROPERTY(QString SearchText READ SearchText WRITE SetSearchText NOTIFY SearchTextChanged)
    Q_PROPERTY(int OnlineCount READ OnlineCount NOTIFY OnlineCountChanged)
    Q_PROPERTY(bool IsLoaded READ IsLoaded NOTIFY IsLoadedChanged)
    Q_PROPERTY(bool IsEmpty READ IsEmpty NOTIFY IsEmptyChanged)
    Q_PROPERTY(bool IsTabEmpty READ IsTabEmpty NOTIFY IsTabEmptyChanged)
    Q_PROPERTY(QString ErrorMessage READ ErrorMessageText NOTIFY ErrorMessageChanged)
    Q_PROPERTY(bool HasError READ HasError NOTIFY HasErrorChanged)
    Q_PROPERTY(QObject* SelectedTab READ SelectedTabObject NOTIFY SelectedTabChanged)
    Q_PROPERTY(bool TabsAvailable READ TabsAvailable NOTIFY TabsAvailableChanged)
    Q_PROPERTY(QString NewTabName READ NewTabName WRITE SetNewTabName NOTIFY NewTabNameChanged)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* ConnectCommand READ ConnectCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* ReturnToSessionCommand READ ReturnToSessionCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* TakeOverCommand READ TakeOverCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* WakeCommand READ WakeCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* UpdateNowCommand READ UpdateNowCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* RenameCommand READ RenameCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* RevokeCommand READ RevokeCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* SelectTabCommand READ SelectTabCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* CreateTabCommand READ CreateTabCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* CreateTabWithDeviceCommand READ CreateTabWithDeviceCommand
            CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* RenameTabCommand READ RenameTabCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* EditAccessCommand READ EditAccessCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* SaveAccessCommand READ SaveAccessCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* MoveTabLeftCommand READ MoveTabLeftCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* MoveTabRightCommand READ MoveTabRightCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* DeleteTabCommand READ DeleteTabCommand CONSTANT)
public:
    using OpenDeviceSessionFunction = std::function<QCoro::Task<void>(Contracts::App::SupportRequestDto)>;

    static constexpr std::chrono::milliseconds PresenceInterval { 60000 };
    // Limits the server keeps; the texts name them.
    static constexpr int MaxTabs = 30;
    static constexpr int MaxTabNameLength = 40;
    static constexpr int MaxDeviceNameLength = 100;

    // The API and the clocks come from the navigator's services; `cancellation`
    // is the panel's. A null profile is an argument error ("profile").
    DevicesViewModel(Navigator* navigator, const Contracts::App::AppUserProfile* profile,
        OpenDeviceSessionFunction openDeviceSession, CancellationToken cancellation, QObject* parent = nullptr);
    ~DevicesViewModel() override;

    // The list.
    QCoro::Task<void> ReloadAsync();
    void Apply(const Contracts::App::DeviceDto& dto);
    void Update(const Contracts::App::DeviceDto& dto);
    void Refresh();
    int PositionOf(const DeviceItemViewModel* row) const;
    int Compare(const DeviceItemViewModel* a, const DeviceItemViewModel* b) const;
    // What the presence timer does at a tick.
    void OnPresenceTick();
    bool IsPresenceTimerRunning() const { return m_timer->IsRunning(); }
    Core::Presentation::LiveVersions& Versions() { return m_versions; }

    // Device actions.
    QCoro::Task<void> ConnectAsync(DeviceItemViewModel* row);
    QCoro::Task<void> ReturnToSessionAsync(DeviceItemViewModel* row);
    QCoro::Task<void> TakeOverAsync(DeviceItemViewModel* row);
    QCoro::Task<void> OpenAsync(DeviceItemViewModel* row, bool takeOver, QString busyText);
    QCoro::Task<void> WakeAsync(DeviceItemViewModel* row);
    QCoro::Task<void> UpdateNowAsync(DeviceItemViewModel* row);
    QCoro::Task<void> RenameAsync(DeviceItemViewModel* row);
    QCoro::Task<void> RevokeAsync(DeviceItemViewModel* row);
    static QString Describe(std::exception_ptr error);
    static QString WakeText(const Contracts::App::DeviceWakeResponse& answer);

    // Personal tabs.
    QCoro::Task<void> ReloadTabsAsync();
    void ApplyTabs(const QList<Contracts::App::DeviceTabDto>& list);
    void SelectTab(DeviceTabViewModel* tab);
    QCoro::Task<void> CreateTabAsync();
    QCoro::Task<void> CreateTabWithDeviceAsync(DeviceItemViewModel* row);
    QCoro::Task<void> RenameTabAsync(DeviceTabViewModel* tab);
    QCoro::Task<void> MoveTabAsync(DeviceTabViewModel* tab, int delta);
    QCoro::Task<void> MoveTabLeftAsync(DeviceTabViewModel* tab) { return MoveTabAsync(tab, -1); }
    QCoro::Task<void> MoveTabRightAsync(DeviceTabViewModel* tab) { return MoveTabAsync(tab, 1); }
    QCoro::Task<void> DeleteTabAsync(DeviceTabViewModel* tab);
    QCoro::Task<void> FileAsync(const DeviceTabChoice& choice, bool isChecked);
    // The frame of every tab change; `action` is called once, after the error line is cleared.
    QCoro::Task<void> TabActionAsync(const std::function<QCoro::Task<void>()>& action);
    static QString DescribeTab(std::exception_ptr error);

    // Device access. The access window's view model while it is open; the
    // home view sets it back to null when the window closes.
    DeviceAccessViewModel* Access() const { return m_access; }
    void SetAccess(DeviceAccessViewModel* access) { m_access = access; }
    struct OpenedAccess {
        DeviceAccessViewModel* ViewModel;
        bool Existed;
    };
    OpenedAccess OpenAccess();
    QCoro::Task<void> EditAccessAsync(DeviceItemViewModel* row);
    QCoro::Task<void> SaveAccessAsync(DeviceItemViewModel* row);

    const QList<DeviceItemViewModel*>& Devices() const { return m_devices->Rows(); }
    ValueListModel* DeviceModel() const { return m_devices; }
    const QList<DeviceTabViewModel*>& Tabs() const { return m_tabs->Rows(); }
    ValueListModel* TabModel() const { return m_tabs; }
    // The personal tabs, in order.
    QList<DeviceTabViewModel*> OwnTabs() const { return m_tabs->Rows().mid(1); }
    DeviceTabViewModel* AllTab() const { return m_allTab; }
    DeviceItemViewModel* Find(const QUuid& id) const;

    bool IsAdmin() const { return m_isAdmin; }
    const QString& SearchText() const { return m_searchText; }
    void SetSearchText(const QString& text);
    int OnlineCount() const { return m_onlineCount; }
    bool IsLoaded() const { return m_isLoaded; }
    bool IsEmpty() const { return m_isLoaded && m_devices->Rows().isEmpty(); }
    bool IsTabEmpty() const { return m_isTabEmpty; }
    const std::optional<QString>& ErrorMessage() const { return m_errorMessage; }
    QString ErrorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool HasError() const { return m_errorMessage && !m_errorMessage->isEmpty(); }
    DeviceTabViewModel* SelectedTab() const { return m_selectedTab; }
    QObject* SelectedTabObject() const { return m_selectedTab; }
    void SetSelectedTab(DeviceTabViewModel* tab);
    bool TabsAvailable() const { return m_tabsAvailable; }
    const QString& NewTabName() const { return m_newTabName; }
    void SetNewTabName(const QString& name);

    AsyncRelayCommand* ConnectCommand();
    AsyncRelayCommand* ReturnToSessionCommand();
    AsyncRelayCommand* TakeOverCommand();
    AsyncRelayCommand* WakeCommand();
    AsyncRelayCommand* UpdateNowCommand();
    AsyncRelayCommand* RenameCommand();
    AsyncRelayCommand* RevokeCommand();
    RelayCommand* SelectTabCommand();
    AsyncRelayCommand* CreateTabCommand();
    AsyncRelayCommand* CreateTabWithDeviceCommand();
    AsyncRelayCommand* RenameTabCommand();
    AsyncRelayCommand* MoveTabLeftCommand();
    AsyncRelayCommand* MoveTabRightCommand();
    AsyncRelayCommand* DeleteTabCommand();
    AsyncRelayCommand* EditAccessCommand();
    AsyncRelayCommand* SaveAccessCommand();

signals:
    void SearchTextChanged();
    void OnlineCountChanged();
    void IsLoadedChanged();
    void IsEmptyChanged();
    void IsTabEmptyChanged();
    void ErrorMessageChanged();
    void HasErrorChanged();
    void SelectedTabChanged();
    void TabsAvailableChanged();
    void NewTabNameChanged();

protected:
    void OnDispose() override;

private:
    Client::ApiClient& Api() const;
    void SetIsLoaded(bool loaded);
    void SetErrorMessage(const std::optional<QString>& message);
    void SetTabsAvailable(bool available);
    // Puts the working order into the model, when no listing batches it.
    void Publish();
    void Insert(DeviceItemViewModel* row);
    void Remove(const QUuid& id);
    void GiveTabs(DeviceItemViewModel* row);
    DeviceTabChoice::FilingCallback Filing();
    // Whether the failure is the panel's (or this page's) cancellation.
    bool IsOwnCancellation(std::exception_ptr error) const;
    // The common frame of a device action: the error line cleared and the row
    // busy before `request` is made, then its failure as the action's text.
    void BeginAction(DeviceItemViewModel* row);
    QCoro::Task<void> FinishActionAsync(QPointer<DeviceItemViewModel> row, QCoro::Task<void> request,
        std::optional<QString> busyText, bool restoreName);
    QCoro::Task<void> OpenRequestAsync(QUuid id, bool takeOver);
    QCoro::Task<void> WakeRequestAsync(QPointer<DeviceItemViewModel> row);
    QCoro::Task<void> RenameRequestAsync(QUuid id, QString name);
    QCoro::Task<void> RevokeRequestAsync(QUuid id);
    QCoro::Task<void> CreateTabCoreAsync();
    QCoro::Task<void> CreateTabWithDeviceCoreAsync(QPointer<DeviceItemViewModel> row);
    QCoro::Task<void> UpdateTabCoreAsync(QUuid id, QString name, std::optional<int32_t> position);
    QCoro::Task<void> DeleteTabCoreAsync(QUuid id);
    QCoro::Task<void> FileCoreAsync(QUuid tabId, QUuid deviceId, bool add);
    // Tabs of this list by id.
    DeviceTabViewModel* FindTab(const std::optional<QUuid>& id) const;
    QCoro::Task<void> FileRequestAsync(QUuid tabId, QUuid deviceId, bool add);
    QCoro::Task<void> SaveAccessCoreAsync(QPointer<DeviceAccessEditor> editor);

    Navigator* m_navigator;
    OpenDeviceSessionFunction m_openDeviceSession;
    QUuid m_technicianId;
    bool m_isAdmin = false;
    CancellationToken m_panelToken;
    // The panel's token and this page's own, for every request.
    CancellationTokenSource m_requests;
    const TimeSource& m_time;
    Core::Presentation::LiveVersions m_versions;
    std::unique_ptr<IUiTimer> m_timer;
    QCollator m_collator;

    DeviceList* m_devices;
    // The rows in display order; the model follows it when Publish runs.
    QList<DeviceItemViewModel*> m_order;
    QHash<QUuid, DeviceItemViewModel*> m_byId;
    bool m_batching = false;
    DeviceTabList* m_tabs;
    DeviceTabViewModel* m_allTab;
    DeviceTabViewModel* m_selectedTab;

    QString m_searchText;
    int m_onlineCount = 0;
    bool m_isLoaded = false;
    bool m_isTabEmpty = false;
    std::optional<QString> m_errorMessage;
    bool m_tabsAvailable = false;
    QString m_newTabName;
    // Tab listings by their start: one applies only while no later one has.
    quint64 m_tabListingsStarted = 0;
    quint64 m_tabListingApplied = 0;

    AsyncRelayCommand* m_connectCommand = nullptr;
    AsyncRelayCommand* m_returnCommand = nullptr;
    AsyncRelayCommand* m_takeOverCommand = nullptr;
    AsyncRelayCommand* m_wakeCommand = nullptr;
    AsyncRelayCommand* m_updateNowCommand = nullptr;
    AsyncRelayCommand* m_renameCommand = nullptr;
    AsyncRelayCommand* m_revokeCommand = nullptr;
    RelayCommand* m_selectTabCommand = nullptr;
    AsyncRelayCommand* m_createTabCommand = nullptr;
    AsyncRelayCommand* m_createTabWithDeviceCommand = nullptr;
    AsyncRelayCommand* m_renameTabCommand = nullptr;
    AsyncRelayCommand* m_moveTabLeftCommand = nullptr;
    AsyncRelayCommand* m_moveTabRightCommand = nullptr;
    AsyncRelayCommand* m_deleteTabCommand = nullptr;
    AsyncRelayCommand* m_editAccessCommand = nullptr;
    AsyncRelayCommand* m_saveAccessCommand = nullptr;
    // Owned by this list (a dropped one may still finish an operation).
    QPointer<DeviceAccessViewModel> m_access;
};

} // namespace Ostrel::App::ViewModels
