ostrel_add_module(Client client DEPS Ostrel::Localization Qt6::Network QCoro6::Network)
target_compile_definitions(OstrelClient PRIVATE
  OSTREL_SERVER_URL="${OSTREL_SERVER_URL}"
  OSTREL_VERSION="${PROJECT_VERSION}")
