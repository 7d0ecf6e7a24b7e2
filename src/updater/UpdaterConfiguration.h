#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace Ostrel::App {

// The updater's build-time configuration, computed once on first use.
struct UpdaterConfiguration {
    UpdaterConfiguration() = delete;

    // The build's feed address through SecureFeed; none when missing or refused.
    static const std::optional<QUrl>& Feed();
    // The embedded trusted key list; empty when the resource is missing.
    static const QStringList& Keys();
    // The program's version, "?" when it carries none.
    static const QString& Version();

    // An absolute https address without query or fragment, ending in exactly
    // one "/"; none otherwise.
    static std::optional<QUrl> SecureFeed(const std::optional<QString>& text);
    static QStringList LoadKeys();

    static constexpr const char* KeysResource = ":/Ostrel.App.Updater.console-update-keys.txt";
};

} // namespace Ostrel::App
