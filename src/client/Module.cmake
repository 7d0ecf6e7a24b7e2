ostrel_add_module(Client client DEPS Ostrel::Localization Qt6::Network QCoro6::Network Qt6::WebSockets QCoro6::WebSockets)
target_compile_definitions(OstrelClient PRIVATE
  OSTREL_SERVER_URL="${OSTREL_SERVER_URL}"
  OSTREL_VERSION="${PROJECT_VERSION}")
ostrel_add_text_table(OstrelClient ${CMAKE_CURRENT_LIST_DIR}/ClientTexts.texts NAMESPACE Ostrel::Client)
