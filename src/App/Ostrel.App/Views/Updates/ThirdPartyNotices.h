#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel::App::Views {

// The licence notices of what the console contains, from the texts of one
// folder: by default those the build embeds under ":/Ostrel/App/Notices/".
class ThirdPartyNotices {
public:
    static inline const QString EmbeddedFolder = QStringLiteral(":/Ostrel/App/Notices");

    static inline const QString NativeResource = QStringLiteral("Ostrel.ThirdPartyNotices.txt");
    static inline const QString LibrariesResource = QStringLiteral("Ostrel.ThirdPartyNotices.Libraries.txt");
    static inline const QString AssetsResource = QStringLiteral("Ostrel.ThirdPartyNotices.Assets.txt");
    static inline const QString Fallback
        = QStringLiteral("Les mentions des licences tierces ne sont pas incluses dans ce programme.");

    explicit ThirdPartyNotices(QString folder = EmbeddedFolder)
        : m_folder(std::move(folder))
    {
    }

    // The resources present, in order, joined by two blank lines; the fallback without any.
    QString Read() const;
    // The resource's text trimmed at both ends; none when the folder lacks it.
    std::optional<QString> ReadResource(const QString& name) const;
    const QString& Folder() const { return m_folder; }

    static QStringList ResourceNames() { return { NativeResource, LibrariesResource, AssetsResource }; }

private:
    QString m_folder;
};

} // namespace Ostrel::App::Views
