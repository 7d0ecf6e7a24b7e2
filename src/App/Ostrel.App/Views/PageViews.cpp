/*
 * Maps a page's view model to the QML file that shows it, links the QML modules, and gives views
 * the functions with which they open further windows. The lookup compares Qt meta-objects, so a
 * page is recognised by its run-time class and not by a name. The window openers are separate from
 * that table and are set by their own call.
 */
#include "PageViews.h"

#include "App/Ostrel.App/ViewModels/Connecting/ConnectingViewModel.h"
#include "App/Ostrel.App/ViewModels/Home/HomeViewModel.h"
#include "App/Ostrel.App/ViewModels/Login/LoginViewModel.h"
#include "App/Ostrel.App/ViewModels/Message/MessageViewModel.h"
#include "App/Ostrel.App/ViewModels/Migration/MsiMigrationViewModel.h"
#include "App/Ostrel.App/Views/Chat/ChatView.h"
#include "App/Ostrel.App/Views/Files/FileCommanderWindow.h"
#include "App/Ostrel.App/Views/Home/HomeView.h"
#include "App/Ostrel.App/Views/Updates/NoticesWindow.h"
#include "App/Ostrel.App/Views/Viewer/ScreenViewerView.h"
#include "common/PostToUi.h"

#include <exception>

#include <QtQml/qqmlextensionplugin.h>

// The view modules are static plugins: importing them here, in the file of
// the page table, links them wherever a page can be shown.
Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_LoginPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_ConnectingPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_MessagePlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_MigrationPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_HomePlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_TeamPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_NetworkPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_OptionsPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_UpdatesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_ViewerPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_DevicesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_FilesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_SupportPlugin)

namespace Ostrel::App::Views {

namespace {

// The model's meta-object serves as the key, the two names as the path: "Login" and
// "LoginView.qml" give qrc:/Ostrel/App/Views/Login/LoginView.qml. The file must exist in the
// resources under exactly that path.
template <class Model>
PageView Entry(const char* feature, const char* file)
{
    return { &Model::staticMetaObject,
             QUrl(QStringLiteral("qrc:/Ostrel/App/Views/%1/%2").arg(QLatin1String(feature), QLatin1String(file))) };
}

} // namespace

const QList<PageView>& PageViews::All()
{
    using namespace ViewModels;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<PageView> all {
        Entry<LoginViewModel>("Login", "LoginView.qml"),
        Entry<ConnectingViewModel>("Connecting", "ConnectingView.qml"),
        Entry<HomeViewModel>("Home", "HomeView.qml"),
        Entry<MessageViewModel>("Message", "MessageView.qml"),
        Entry<MsiMigrationViewModel>("Migration", "MsiMigrationView.qml"),
    };
    return all;
}

QUrl PageViews::For(const QObject* page)
{
    if (!page)
        return {};
    const QMetaObject* type = page->metaObject();
    // The first match wins, and inherits() is also true for the class itself. A model derived from
    // a listed one therefore needs its own entry above its base's, or the base's view is taken.
    for (const auto& entry : All()) {
        if (type->inherits(entry.Model))
            return entry.View;
    }
    return {};
}

void ImportViewModules()
{
    // Nothing to do at run time: calling it links this file, whose imports
    // register the modules.
}

void WireWindowOpeners(QQmlEngine* engine)
{
    FileCommanderWindow::SetEngine(engine);
    const auto openFiles = [](ViewModels::ChatSessionViewModel* chat, QWindow* owner) {
        // The opener is called from a view's own handling, and exceptions must not pass through
        // Qt's event loop, so whatever is thrown ends here as a reported UI error.
        try {
            FileCommanderWindow::Open(chat, owner);
        } catch (...) {
            ReportUiError(std::current_exception());
        }
    };
    ChatView::SetDefaultFilesOpener(openFiles);
    ScreenViewerView::SetDefaultFilesOpener(openFiles);
    // Takes the engine as an argument on each call, unlike the file commander, which is given its
    // engine once above.
    HomeView::SetDefaultNotices([](QQmlEngine& on, QWindow* owner) -> IHomeWindow* {
        return OwnedWindow::Wrap(NoticesWindow::Create(on, owner));
    });
}

} // namespace Ostrel::App::Views
