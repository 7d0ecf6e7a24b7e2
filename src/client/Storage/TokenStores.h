#pragma once

#include "client/ServerEndpoint.h"
#include "client/Storage/ITokenStore.h"

#include <memory>

namespace Ostrel::App::Core::Storage {

class TokenStores {
public:
    // The protected file store for the server when data protection exists,
    // else a store in memory. `builtIn` is the built-in server, whose file
    // keeps the default name (ProtectedTokenStore::FilePathFor).
    static std::shared_ptr<ITokenStore> CreateDefault(const Client::ServerEndpoint& server,
                                                      const Client::ServerEndpoint& builtIn);
};

} // namespace Ostrel::App::Core::Storage
