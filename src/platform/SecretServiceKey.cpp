// GLib and libsecret only: no Qt header may follow these.
#include <libsecret/secret.h>

#include "SecretServiceKey.h"

#include <openssl/crypto.h>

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

constexpr const char* Application = "Ostrel.App";
constexpr const char* Purpose = "data-protection-key";
constexpr const char* Label = "Ostrel console data protection key";

// A lost session bus must not end the program: GLib's shared connection
// raises SIGTERM when it closes unless told otherwise. Also tells whether a
// bus is there at all, before libsecret tries.
bool SessionBusReady() noexcept
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    const bool open = !g_dbus_connection_is_closed(bus);
    g_object_unref(bus);
    return open;
}

// A lookup reads an item it could not unlock (no prompt can be shown) as
// none: tell that from an item that is not there, without unlocking.
bool ItemIsThere() noexcept
{
    GError* error = nullptr;
    GList* items = secret_password_search_sync(Schema(), SECRET_SEARCH_ALL, nullptr, &error, "application",
                                               Application, "purpose", Purpose, nullptr);
    if (error) {
        g_clear_error(&error);
        return true;
    }
    const bool there = items != nullptr;
    g_list_free_full(items, g_object_unref);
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
    if (!SessionBusReady())
        return Outcome::Unavailable;
    GError* error = nullptr;
    // Non-pageable memory, wiped by secret_password_free.
    gchar* text = secret_password_lookup_nonpageable_sync(Schema(), nullptr, &error, "application", Application,
                                                          "purpose", Purpose, nullptr);
    if (error) {
        g_clear_error(&error);
        return Outcome::Unavailable;
    }
    if (!text)
        return ItemIsThere() ? Outcome::Unavailable : Outcome::NotFound;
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
    secret_password_free(text);
    return outcome;
}

Outcome Store(const unsigned char (&key)[KeyBytes]) noexcept
{
    if (!SessionBusReady())
        return Outcome::Unavailable;
    static constexpr char Digits[] = "0123456789abcdef";
    char text[2 * KeyBytes + 1];
    for (std::size_t i = 0; i < KeyBytes; ++i) {
        text[2 * i] = Digits[key[i] >> 4];
        text[2 * i + 1] = Digits[key[i] & 0xf];
    }
    text[2 * KeyBytes] = '\0';
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, Label, text, nullptr,
                                                       &error, "application", Application, "purpose", Purpose, nullptr);
    OPENSSL_cleanse(text, sizeof text);
    g_clear_error(&error);
    return stored ? Outcome::Done : Outcome::Unavailable;
}

Outcome Delete() noexcept
{
    if (!SessionBusReady())
        return Outcome::Unavailable;
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(Schema(), nullptr, &error, "application", Application,
                                                        "purpose", Purpose, nullptr);
    if (error) {
        g_clear_error(&error);
        return Outcome::Unavailable;
    }
    return removed ? Outcome::Done : Outcome::NotFound;
}

} // namespace Ostrel::Platform::SecretServiceKey
