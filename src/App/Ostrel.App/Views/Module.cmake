# The console's views: one QML module per feature (Views/<Feature>/, URI
# Ostrel.App.Views.<Feature>, with the C++ classes of its views that have
# behaviour of their own), and above them the main window with its page host
# (Ostrel.App.Views), which maps each page's view model to its view.
set(view_kit_imports OstrelAppThemes=Ostrel.App.Themes OstrelQml=Ostrel.Localization)

ostrel_add_view_module(AppViewsLogin App/Ostrel.App/Views/Login URI Ostrel.App.Views.Login
  PUBLIC Ostrel::AppViewModels Qt6::Gui Qt6::Qml Qt6::Quick
  PRIVATE Ostrel::Qml
  IMPORTS ${view_kit_imports})
ostrel_add_view_module(AppViewsConnecting App/Ostrel.App/Views/Connecting URI Ostrel.App.Views.Connecting
  PUBLIC Qt6::Quick IMPORTS ${view_kit_imports})
ostrel_add_view_module(AppViewsMessage App/Ostrel.App/Views/Message URI Ostrel.App.Views.Message
  PUBLIC Qt6::Quick IMPORTS ${view_kit_imports})
ostrel_add_view_module(AppViewsMigration App/Ostrel.App/Views/Migration URI Ostrel.App.Views.Migration
  PUBLIC Qt6::Quick IMPORTS ${view_kit_imports})
# The request tiles hold the support templates' colleague rows; the Devices
# section the device row and tab templates; the team, network and options
# sections the member rows, relay rows and picker labels. The windows of the
# support sessions come from the viewer, chat, files, devices and support
# features, through the home view's real window factories alone.
ostrel_add_view_module(AppViewsHome App/Ostrel.App/Views/Home URI Ostrel.App.Views.Home
  PUBLIC Ostrel::AppViewModels Qt6::Gui Qt6::Qml Qt6::Quick
  PRIVATE Ostrel::AppViewsChat $<TARGET_NAME_IF_EXISTS:OstrelAppViewsChatplugin>
    Ostrel::AppViewsViewer $<TARGET_NAME_IF_EXISTS:OstrelAppViewsViewerplugin>
    Ostrel::AppViewsFiles $<TARGET_NAME_IF_EXISTS:OstrelAppViewsFilesplugin>
  IMPORTS ${view_kit_imports} OstrelAppViewsSupport=Ostrel.App.Views.Support
    OstrelAppViewsDevices=Ostrel.App.Views.Devices
    OstrelAppViewsTeam=Ostrel.App.Views.Team OstrelAppViewsNetwork=Ostrel.App.Views.Network
    OstrelAppViewsOptions=Ostrel.App.Views.Options)
ostrel_add_view_module(AppViewsTeam App/Ostrel.App/Views/Team URI Ostrel.App.Views.Team
  PUBLIC Qt6::Quick IMPORTS ${view_kit_imports})
ostrel_add_view_module(AppViewsNetwork App/Ostrel.App/Views/Network URI Ostrel.App.Views.Network
  PUBLIC Qt6::Quick IMPORTS ${view_kit_imports})
# The label templates of the options section's pickers.
ostrel_add_view_module(AppViewsOptions App/Ostrel.App/Views/Options URI Ostrel.App.Views.Options
  PUBLIC Qt6::Quick IMPORTS ${view_kit_imports})
ostrel_add_view_module(AppViewsUpdates App/Ostrel.App/Views/Updates URI Ostrel.App.Views.Updates
  PUBLIC Qt6::Gui Qt6::Qml Qt6::Quick
  IMPORTS ${view_kit_imports})
include(${CMAKE_CURRENT_LIST_DIR}/Updates/ThirdPartyNotices.cmake)

# The camera view, which the viewer shows too.
ostrel_add_view_module(AppViewsChat App/Ostrel.App/Views/Chat URI Ostrel.App.Views.Chat
  PUBLIC Ostrel::AppViewModels Qt6::Gui Qt6::Quick IMPORTS ${view_kit_imports})
# The screen surfaces and their panel; the customer's camera through the
# chat's camera view.
ostrel_add_view_module(AppViewsViewer App/Ostrel.App/Views/Viewer URI Ostrel.App.Views.Viewer
  PUBLIC Ostrel::AppViewModels Qt6::Gui Qt6::Quick
  PRIVATE Ostrel::AppViewsSupport $<TARGET_NAME_IF_EXISTS:OstrelAppViewsSupportplugin>
  IMPORTS ${view_kit_imports} OstrelAppViewsChat=Ostrel.App.Views.Chat)

# The file commander's window and panes, their decisions and its question queue.
ostrel_add_view_module(AppViewsFiles App/Ostrel.App/Views/Files URI Ostrel.App.Views.Files
  PUBLIC Ostrel::AppViewModels Qt6::Gui Qt6::Quick
  IMPORTS ${view_kit_imports})

# The device access window.
ostrel_add_view_module(AppViewsDevices App/Ostrel.App/Views/Devices URI Ostrel.App.Views.Devices
  PUBLIC Ostrel::AppViewModels Qt6::Gui Qt6::Qml Qt6::Quick
  IMPORTS ${view_kit_imports})

# The small templates of the support panel's menus, the computer information
# and administrator credentials windows.
ostrel_add_view_module(AppViewsSupport App/Ostrel.App/Views/Support URI Ostrel.App.Views.Support
  PUBLIC Ostrel::AppViewModels Qt6::Gui Qt6::Qml Qt6::Quick IMPORTS ${view_kit_imports})

ostrel_add_view_module(AppViews App/Ostrel.App/Views URI Ostrel.App.Views
  PUBLIC Ostrel::AppViewModels Qt6::Gui Qt6::Qml Qt6::Quick
    Ostrel::AppViewsLogin OstrelAppViewsLoginplugin Ostrel::AppViewsConnecting OstrelAppViewsConnectingplugin
    Ostrel::AppViewsMessage OstrelAppViewsMessageplugin Ostrel::AppViewsMigration OstrelAppViewsMigrationplugin
    Ostrel::AppViewsHome OstrelAppViewsHomeplugin Ostrel::AppViewsTeam OstrelAppViewsTeamplugin
    Ostrel::AppViewsNetwork OstrelAppViewsNetworkplugin Ostrel::AppViewsOptions OstrelAppViewsOptionsplugin
    Ostrel::AppViewsUpdates OstrelAppViewsUpdatesplugin
    Ostrel::AppViewsChat OstrelAppViewsChatplugin Ostrel::AppViewsViewer OstrelAppViewsViewerplugin
    Ostrel::AppViewsDevices OstrelAppViewsDevicesplugin
    Ostrel::AppViewsFiles OstrelAppViewsFilesplugin
    Ostrel::AppViewsSupport OstrelAppViewsSupportplugin
  PRIVATE Ostrel::Qml
  IMPORTS ${view_kit_imports})
