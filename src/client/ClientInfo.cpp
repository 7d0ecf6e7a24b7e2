/*
 * Builds the identity this console presents: a version, a device name and the user agent made from
 * them. Current assembles the process-wide instance by passing the build version and the cleaned
 * host and system names to the constructor, which checks both and cuts the name to its limit. The
 * other functions are static and keep no state.
 */
#include "ClientInfo.h"

#include "client/ClientTexts.h"
#include "common/Errors.h"
#include "common/Utf16.h"
#include "localization/Texts/ServerTexts.h"
#include "localization/Texts/SessionTexts.h"

#include <QStringList>
#include <QSysInfo>

namespace Ostrel::Client {

namespace CoreTexts = Ostrel::App::Core::Texts;

ClientInfo::ClientInfo(const QString& version, const QString& deviceName)
{
    // White space is only tested for, not removed: the version is stored exactly as given.
    if (version.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("version"));
    if (deviceName.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("deviceName"));
    m_version = version;
    m_deviceName = TruncateDeviceName(deviceName);
}

QString ClientInfo::UserAgent() const
{
    return QStringLiteral("Ostrel.App/") + m_version + QStringLiteral(" (") + OperatingSystemFamily() + u')';
}

const ClientInfo& ClientInfo::Current()
{
    // Built on the first call and shared from then on, so a host renamed while the program runs
    // keeps its earlier name here.
    static const ClientInfo current(CurrentVersion(),
                                    BuildDeviceName(QSysInfo::machineHostName(), QSysInfo::prettyProductName()));
    return current;
}

QString ClientInfo::OperatingSystemFamily()
{
    return QStringLiteral("Linux");
}

QString ClientInfo::CurrentVersion(const std::optional<QString>& informational, const std::optional<QString>& numeric)
{
    if (informational && !informational->trimmed().isEmpty()) {
        // A "+" at index 0 does not count, as cutting there would leave nothing: "1.4.2+abc" gives
        // "1.4.2", while "+abc" stays whole.
        qsizetype plus = informational->indexOf(u'+');
        return plus > 0 ? informational->left(plus) : *informational;
    }
    if (numeric && !numeric->isEmpty()) {
        QStringList parts = numeric->split(u'.');
        while (parts.size() < 3)
            parts.append(QStringLiteral("0"));
        return parts.mid(0, 3).join(u'.');
    }
    return QStringLiteral("0.0.0");
}

QString ClientInfo::CurrentVersion()
{
    return CurrentVersion(QStringLiteral(OSTREL_VERSION), QStringLiteral(OSTREL_VERSION));
}

QString ClientInfo::Clean(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool pending = false;
    for (QChar c : text) {
        // Tested before the category because tabs and line breaks are control characters too and
        // must become a space. The space is only noted here and written before the next kept
        // character, so none leads or trails: " PC\t\n7 " gives "PC 7".
        if (c.isSpace()) {
            pending = !out.isEmpty();
            continue;
        }
        auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            continue;
        if (pending)
            out += u' ';
        pending = false;
        out += c;
    }
    return out;
}

QString ClientInfo::BuildDeviceName(const QString& machine, const QString& os)
{
    QString name = Clean(machine);
    QString description = Clean(os);
    if (!description.isEmpty())
        name += QStringLiteral(" (") + description + u')';
    if (name.isEmpty())
        name = CoreTexts::SessionTexts::UnknownComputer();
    return TruncateDeviceName(name);
}

QString ClientInfo::TruncateDeviceName(const QString& name)
{
    return Utf16::Cut(name, MaxDeviceNameLength);
}

} // namespace Ostrel::Client
