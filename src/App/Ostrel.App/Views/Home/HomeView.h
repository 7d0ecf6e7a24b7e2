#pragma once

#include "App/Ostrel.App/ViewModels/Home/HomeViewModel.h"
#include "App/Ostrel.App/Views/Home/HomeWindows.h"
#include "common/TimeSource.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace Ostrel::App::ViewModels {
struct ChatViewRequest;
struct TransferNotice;
} // namespace Ostrel::App::ViewModels

namespace Ostrel::App::Views {

// The signed-in home page's own behaviour: the window manager of the
// support sessions (one screen viewer and one chat window per request),
// the other windows the page opens, narrow mode, the action menus and the
// address copy. HomeView.qml is built on it; `page` is the data context.
// Windows come only through the factories of `Windows`, the clipboard
// through its writer, so that tests hand in fakes. UI thread only.
class HomeView : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(HomeViewBase)
    Q_PROPERTY(QObject* page READ Page WRITE SetPage NOTIFY PageChanged)
    // The page when it is a home page model, else null: what the markup binds to.
    Q_PROPERTY(QObject* model READ ModelObject NOTIFY PageChanged)
public:
    // Strictly below is narrow.
    static constexpr qreal NarrowWidth = 1000;
    static constexpr std::chrono::milliseconds CopyFeedback { 1500 };
    // The licence notices window a view opens unless told otherwise, built
    // on the view's engine; the console sets it, as the notices live in
    // their own feature.
    using NoticesOpener = std::function<IHomeWindow*(QQmlEngine& engine, QWindow* owner)>;
    static void SetDefaultNotices(NoticesOpener opener);

    explicit HomeView(QQuickItem* parent = nullptr);
    ~HomeView() override;

    QObject* Page() const { return m_page; }
    // A new data context: a home page model has its panel's six events
    // followed, and the narrow mode set once the view has a width.
    void SetPage(QObject* page);
    ViewModels::HomeViewModel* Model() const { return m_model; }
    QObject* ModelObject() const { return m_model; }

    HomeWindows& Windows() { return m_windows; }
    void SetWindows(HomeWindows windows);
    void SetClipboard(ClipboardWriter writer) { m_clipboard = std::move(writer); }
    // The clock of the copy feedback; it must outlive the view.
    void SetTime(const TimeSource* time) { m_time = time ? time : &TimeSource::System(); }

    void OpenScreen(const ViewModels::ScreenViewRequest& request);
    void OpenChat(const ViewModels::ChatViewRequest& request);

    // What the view holds, for tests.
    IScreenViewer* ViewerFor(const QUuid& requestId) const { return m_screenViewers.value(requestId); }
    IChatWindow* ChatFor(const QUuid& requestId) const { return m_chatWindows.value(requestId); }
    IScreenTabs* ScreenTabs() const { return m_screenTabs; }
    IHomeWindow* NoticesWindow() const { return m_noticesWindow; }
    IHomeWindow* DeviceAccessWindow() const { return m_deviceAccessWindow; }
    int CopyTimers() const { return static_cast<int>(m_copyTimers.size()); }

    // The markup's handlers; the sender is the item or the popup that
    // raised the event. Each does nothing when its sender, the data context
    // or the owner window is not what it needs.
    Q_INVOKABLE void CopyServerAddress(QObject* sender);
    Q_INVOKABLE void OpenNotices(QObject* sender);
    Q_INVOKABLE void OpenDeviceAccess(QObject* sender);
    Q_INVOKABLE void OpenFiles(QObject* sender);
    // `popup` is the menu that holds the clicked item.
    Q_INVOKABLE void OpenAdminCredentials(QObject* sender, QObject* popup);
    Q_INVOKABLE void CloseActionsMenu(QObject* sender, QObject* popup);
    Q_INVOKABLE void LoadColleagues(QObject* sender);
    Q_INVOKABLE void DisarmConfirmations(QObject* sender);

    // The data context of an item: the `dataContext` of the nearest item
    // (itself included) that declares one, through popups to where they
    // were declared; none above the view.
    QObject* DataContextOf(QObject* item) const;

signals:
    void PageChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void Follow(ViewModels::HomeViewModel* model);
    void OnScreenViewClosed(const QUuid& requestId);
    void OnScreenViewReconnectRequested(const QUuid& requestId);
    void OnChatViewClosed(const QUuid& requestId);
    void OnTransferNotice(const ViewModels::TransferNotice& notice);
    void Detach();
    QWindow* Owner() const;
    // Keeps the window in `field` until it closes.
    template <class Window> void Keep(QPointer<Window>& field, Window* window);
    void FinishMenu(QPointer<QObject> sender, QPointer<QObject> popup);

    QPointer<QObject> m_page;
    QPointer<ViewModels::HomeViewModel> m_model;
    QList<QMetaObject::Connection> m_connections;
    QMetaObject::Connection m_destroyedConnection;

    HomeWindows m_windows;
    ClipboardWriter m_clipboard;
    const TimeSource* m_time = &TimeSource::System();

    QHash<QUuid, QPointer<IScreenViewer>> m_screenViewers;
    QPointer<IScreenTabs> m_screenTabs;
    QHash<QUuid, QPointer<IChatWindow>> m_chatWindows;
    QPointer<IHomeWindow> m_noticesWindow;
    QPointer<IHomeWindow> m_deviceAccessWindow;
    std::vector<std::unique_ptr<IUiTimer>> m_copyTimers;
    bool m_inWindow = false;
};

} // namespace Ostrel::App::Views
