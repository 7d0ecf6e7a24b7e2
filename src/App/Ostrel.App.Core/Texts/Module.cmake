# The core tables sit in the localization library, so that the server layer
# and the coded-text renderer, which it lies below, can read them.
foreach(table AudioTexts AuthTexts CodeTexts PresenceTexts ServerTexts SessionTexts UpdateTexts ViewerTexts)
  ostrel_add_text_table(OstrelLocalization ${CMAKE_CURRENT_LIST_DIR}/${table}.texts NAMESPACE Ostrel::App::Core::Texts)
endforeach()
