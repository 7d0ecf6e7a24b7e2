#pragma once

#include <QString>

#include <optional>

namespace Ostrel::Client {

// This console as the server and colleagues see it.
class ClientInfo {
public:
    static constexpr qsizetype MaxDeviceNameLength = 100;

    // Both must hold more than white space.
    ClientInfo(const QString& version, const QString& deviceName);

    const QString& Version() const { return m_version; }
    const QString& DeviceName() const { return m_deviceName; }
    // "Ostrel.App/<version> (<operating system family>)"
    QString UserAgent() const;

    static const ClientInfo& Current();
    static QString OperatingSystemFamily();

    // The product version: the build's informational version up to its "+"
    // revision, else the first three parts of the numeric version, else "0.0.0".
    static QString CurrentVersion(const std::optional<QString>& informational, const std::optional<QString>& numeric);
    static QString CurrentVersion();
    static QString BuildDeviceName(const QString& machine, const QString& os);
    static QString TruncateDeviceName(const QString& name);
    // One line: white-space runs become one space, control and format characters go.
    static QString Clean(const QString& text);

private:
    QString m_version;
    QString m_deviceName;
};

} // namespace Ostrel::Client
