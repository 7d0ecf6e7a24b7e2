#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel::App::Views {

// The licence notices of what the console contains, from the texts that the
// build embeds under ":/Ostrel/App/Notices/".
class ThirdPartyNotices {
public:
    ThirdPartyNotices() = delete;

    static inline const QString NativeResource = QStringLiteral("Ostrel.ThirdPartyNotices.txt");
    static inline const QString LibrariesResource = QStringLiteral("Ostrel.ThirdPartyNotices.Libraries.txt");
    static inline const QString AssetsResource = QStringLiteral("Ostrel.ThirdPartyNotices.Assets.txt");
    static inline const QString Fallback
        = QStringLiteral("Les mentions des licences tierces ne sont pas incluses dans ce programme.");

    // The resources present, in order, joined by two blank lines; the fallback without any.
    static QString Read();
    // The resource's text trimmed at both ends; none when the program lacks it.
    static std::optional<QString> ReadResource(const QString& name);

    static QStringList ResourceNames() { return { NativeResource, LibrariesResource, AssetsResource }; }
    // Where the resources are looked up; none: the embedded ones again.
    static void UseFolderForTests(const std::optional<QString>& folder);
};

} // namespace Ostrel::App::Views
