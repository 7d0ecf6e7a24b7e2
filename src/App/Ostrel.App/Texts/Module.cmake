# The console's string tables, registered with the text catalog as domains by
# Ostrel::App::Texts::RegisterDomains() ("App/Ostrel.App/Texts/TextDomains.h").
ostrel_add_module(AppTexts App/Ostrel.App/Texts PUBLIC Ostrel::Localization)
foreach(table
    AccountTexts AnnotationTexts ChatTexts ComputerInfoTexts ConnectingTexts DeviceAccessTexts DevicesTexts
    ElevationTexts FilesTexts LoginTexts NetworkTexts OptionsTexts ResolutionTexts ScreenTexts SessionsTexts
    ShellTexts TeamTexts)
  ostrel_add_text_table(OstrelAppTexts ${CMAKE_CURRENT_LIST_DIR}/${table}.texts NAMESPACE Ostrel::App::Texts DOMAIN)
endforeach()
