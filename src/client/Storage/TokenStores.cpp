/*
 * Chooses the token store once from whether a data protector is available, so callers work with
 * ITokenStore alone. The file store receives the server's origin twice over: in its file path and
 * as the origin a loaded session must carry.
 */
#include "TokenStores.h"

#include "client/Storage/DataProtectors.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "client/Storage/ProtectedTokenStore.h"

namespace Ostrel::App::Core::Storage {

std::shared_ptr<ITokenStore> TokenStores::CreateDefault(const Client::ServerEndpoint& server,
                                                       const Client::ServerEndpoint& builtIn)
{
    if (auto protector = DataProtectors::Default())
        return std::make_shared<ProtectedTokenStore>(ProtectedTokenStore::FilePathFor(server, std::nullopt, builtIn),
                                                     server.Origin(), std::move(protector));
    return std::make_shared<MemoryOnlyTokenStore>();
}

} // namespace Ostrel::App::Core::Storage
