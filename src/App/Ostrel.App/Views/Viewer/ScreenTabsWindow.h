#pragma once

#include "App/Ostrel.App.Core/Presentation/ScreenTabs.h"
#include "App/Ostrel.App/ViewModels/RowListModel.h"
#include "App/Ostrel.App/Views/Viewer/IScreenViewerHost.h"

#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickWindow>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;

namespace Ostrel::App::Views {

class ScreenTab;
class ScreenViewerView;

// The shared window of the support sessions' screens, a tab each.
// ScreenTabsWindow.qml lays out the tab strip, the stack of views and the
// close-all flyout on this class, which owns the hosted views and their
// tabs. The last tab to go closes the window. UI thread only.
class ScreenTabsWindow : public QQuickWindow, public QQmlParserStatus, public IScreenViewerHost {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(ScreenTabsWindowBase)
    Q_PROPERTY(QObject* tabItems READ TabItemsObject CONSTANT)
public:
    using TabList = ViewModels::RowListModel<ScreenTab*, ScreenTab*>;

    static QUrl FileUrl();
    static std::unique_ptr<ScreenTabsWindow> Create(QQmlEngine& engine);

    explicit ScreenTabsWindow(QWindow* parent = nullptr);
    ~ScreenTabsWindow() override;

    // A new selected tab; the window shows itself when it is not open yet.
    // The window takes the view. A null view is an argument error naming "view".
    void Add(ScreenViewerView* view);
    void Remove(ScreenViewerView* view);
    // Selects the view's tab and brings the window to the front.
    void Present(ScreenViewerView* view);
    // Begins the stop of every view whose stop has not begun.
    void CloseAll();

    void SetFullScreen(ScreenViewerView* view, bool on) override;
    QWindow* OwnWindow(ScreenViewerView*) override { return nullptr; }

    const Core::Presentation::ScreenTabs<ScreenViewerView>& Tabs() const { return m_tabs; }
    TabList& TabItems() { return m_tabItems; }
    QObject* TabItemsObject() { return &m_tabItems; }
    bool CloseAllShown() const;

    // The tab strip's handlers; the argument is a ScreenTab.
    Q_INVOKABLE void SelectTab(QObject* tab);
    Q_INVOKABLE void CloseTab(QObject* tab);
    // The close-all flyout's buttons.
    Q_INVOKABLE void CancelCloseAll();
    Q_INVOKABLE void ConfirmCloseAll();

signals:
    // Once, when the window has closed for good.
    void Closed();

protected:
    void classBegin() override { }
    void componentComplete() override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void OnSelectionChanged(ScreenViewerView* previous, ScreenViewerView* current);
    void ApplyFullScreen();
    // False holds the closing back.
    bool OnClosing();
    void BringToFront();
    void Fill();
    QQuickItem* Named(const char* name) const;
    QObject* Flyout() const;

    Core::Presentation::ScreenTabs<ScreenViewerView> m_tabs;
    TabList m_tabItems;
    QList<QPointer<ScreenViewerView>> m_views;
    Qt::WindowState m_restoreState = Qt::WindowNoState;
    bool m_opened = false;
    bool m_closed = false;
};

} // namespace Ostrel::App::Views
