// GLib and libsecret only: no Qt header may follow these.
#include <libsecret/secret.h>

#include "SecretServiceKey.h"

#include <openssl/crypto.h>

#include <dlfcn.h>

#include <cstring>

namespace Ostrel::Platform::SecretServiceKey {

namespace {

const SecretSchema* Schema()
{
    static const SecretSchema schema = {
        "net.ostrel.Console.DataProtectionKey",
        SECRET_SCHEMA_NONE,
        {
            { "application", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "purpose", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// libsecret and the GLib it pulls in (gio, gobject and theirs) load only when
// the key is first needed, not with the program. The headers give the types;
// the functions come from the library's own dependency tree.
struct SecretApi {
    decltype(&::g_bus_get_sync) BusGetSync = nullptr;
    decltype(&::g_dbus_connection_set_exit_on_close) SetExitOnClose = nullptr;
    decltype(&::g_dbus_connection_is_closed) IsClosed = nullptr;
    decltype(&::g_object_unref) ObjectUnref = nullptr;
    decltype(&::g_clear_error) ClearError = nullptr;
    decltype(&::g_list_free_full) ListFreeFull = nullptr;
    decltype(&::secret_password_search_sync) SearchSync = nullptr;
    decltype(&::secret_password_lookup_nonpageable_sync) LookupNonpageableSync = nullptr;
    decltype(&::secret_password_free) PasswordFree = nullptr;
    decltype(&::secret_password_store_sync) StoreSync = nullptr;
    decltype(&::secret_password_clear_sync) ClearSync = nullptr;
};

template <typename Function> bool Resolve(void* library, const char* name, Function& function) noexcept
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// None when the library or one of its functions is missing. Kept loaded: GLib
// keeps threads and types of its own once started.
const SecretApi* Api() noexcept
{
    static const SecretApi* const api = []() noexcept -> const SecretApi* {
        void* library = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static SecretApi loaded;
        const bool ok = Resolve(library, "g_bus_get_sync", loaded.BusGetSync)
            && Resolve(library, "g_dbus_connection_set_exit_on_close", loaded.SetExitOnClose)
            && Resolve(library, "g_dbus_connection_is_closed", loaded.IsClosed)
            && Resolve(library, "g_object_unref", loaded.ObjectUnref)
            && Resolve(library, "g_clear_error", loaded.ClearError)
            && Resolve(library, "g_list_free_full", loaded.ListFreeFull)
            && Resolve(library, "secret_password_search_sync", loaded.SearchSync)
            && Resolve(library, "secret_password_lookup_nonpageable_sync", loaded.LookupNonpageableSync)
            && Resolve(library, "secret_password_free", loaded.PasswordFree)
            && Resolve(library, "secret_password_store_sync", loaded.StoreSync)
            && Resolve(library, "secret_password_clear_sync", loaded.ClearSync);
        return ok ? &loaded : nullptr;
    }();
    return api;
}

constexpr const char* Application = "Ostrel.App";
constexpr const char* Purpose = "data-protection-key";
constexpr const char* Label = "Ostrel console data protection key";

// A lost session bus must not end the program: GLib's shared connection
// raises SIGTERM when it closes unless told otherwise. Also tells whether a
// bus is there at all, before libsecret tries.
bool SessionBusReady(const SecretApi& api) noexcept
{
    GError* error = nullptr;
    GDBusConnection* bus = api.BusGetSync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        api.ClearError(&error);
        return false;
    }
    api.SetExitOnClose(bus, FALSE);
    const bool open = !api.IsClosed(bus);
    api.ObjectUnref(bus);
    return open;
}

// A lookup reads an item it could not unlock (no prompt can be shown) as
// none: tell that from an item that is not there, without unlocking.
bool ItemIsThere(const SecretApi& api) noexcept
{
    GError* error = nullptr;
    GList* items = api.SearchSync(
        Schema(), SECRET_SEARCH_ALL, nullptr, &error, "application", Application, "purpose", Purpose, nullptr);
    if (error) {
        api.ClearError(&error);
        return true;
    }
    const bool there = items != nullptr;
    api.ListFreeFull(items, api.ObjectUnref);
    return there;
}

int HexValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

Outcome Lookup(unsigned char (&key)[KeyBytes]) noexcept
{
    const SecretApi* api = Api();
    if (!api || !SessionBusReady(*api))
        return Outcome::Unavailable;
    GError* error = nullptr;
    // Non-pageable memory, wiped by secret_password_free.
    gchar* text = api->LookupNonpageableSync(
        Schema(), nullptr, &error, "application", Application, "purpose", Purpose, nullptr);
    if (error) {
        api->ClearError(&error);
        return Outcome::Unavailable;
    }
    if (!text)
        return ItemIsThere(*api) ? Outcome::Unavailable : Outcome::NotFound;
    Outcome outcome = Outcome::NotFound;
    if (std::strlen(text) == 2 * KeyBytes) {
        unsigned char decoded[KeyBytes];
        bool ok = true;
        for (std::size_t i = 0; i < KeyBytes && ok; ++i) {
            const int high = HexValue(text[2 * i]);
            const int low = HexValue(text[2 * i + 1]);
            ok = high >= 0 && low >= 0;
            decoded[i] = static_cast<unsigned char>((high << 4) | (low & 0xf));
        }
        if (ok) {
            std::memcpy(key, decoded, KeyBytes);
            outcome = Outcome::Done;
        }
        OPENSSL_cleanse(decoded, sizeof decoded);
    }
    api->PasswordFree(text);
    return outcome;
}

Outcome Store(const unsigned char (&key)[KeyBytes]) noexcept
{
    const SecretApi* api = Api();
    if (!api || !SessionBusReady(*api))
        return Outcome::Unavailable;
    static constexpr char Digits[] = "0123456789abcdef";
    char text[2 * KeyBytes + 1];
    for (std::size_t i = 0; i < KeyBytes; ++i) {
        text[2 * i] = Digits[key[i] >> 4];
        text[2 * i + 1] = Digits[key[i] & 0xf];
    }
    text[2 * KeyBytes] = '\0';
    GError* error = nullptr;
    const gboolean stored = api->StoreSync(Schema(), SECRET_COLLECTION_DEFAULT, Label, text, nullptr, &error,
        "application", Application, "purpose", Purpose, nullptr);
    OPENSSL_cleanse(text, sizeof text);
    api->ClearError(&error);
    return stored ? Outcome::Done : Outcome::Unavailable;
}

Outcome Delete() noexcept
{
    const SecretApi* api = Api();
    if (!api || !SessionBusReady(*api))
        return Outcome::Unavailable;
    GError* error = nullptr;
    const gboolean removed
        = api->ClearSync(Schema(), nullptr, &error, "application", Application, "purpose", Purpose, nullptr);
    if (error) {
        api->ClearError(&error);
        return Outcome::Unavailable;
    }
    return removed ? Outcome::Done : Outcome::NotFound;
}

} // namespace Ostrel::Platform::SecretServiceKey
