/*
 * Asks the desktop portal over the session bus for the colour scheme, then keeps the answer
 * current from the portal's change signal. The first read blocks and decides whether an object
 * exists at all; later changes arrive through the slot, which updates the cached flag.
 */
#include "App/Ostrel.App/Themes/PortalColorSettings.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

namespace Ostrel::App::Themes {

namespace {

const QString Service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString Path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString Interface = QStringLiteral("org.freedesktop.portal.Settings");
const QString Appearance = QStringLiteral("org.freedesktop.appearance");
const QString ColorScheme = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants, depending on its version.
uint SchemeOf(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    // A value that is no number converts to 0, which counts as not dark.
    return value.toUInt();
}

} // namespace

std::unique_ptr<PortalColorSettings> PortalColorSettings::Create()
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return nullptr;
    QDBusInterface settings(Service, Path, Interface, bus);
    // The call blocks its thread, so a silent portal may hold it up for one second at most.
    settings.setTimeout(1000);
    const QDBusMessage reply = settings.call(QStringLiteral("Read"), Appearance, ColorScheme);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return nullptr;
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<PortalColorSettings> result(new PortalColorSettings);
    result->m_dark = SchemeOf(reply.arguments().first()) == 1;
    // The receiver's address stays the same when the unique_ptr moves to the caller.
    bus.connect(Service, Path, Interface, QStringLiteral("SettingChanged"), result.get(),
                SLOT(OnSettingChanged(QString, QString, QDBusVariant)));
    return result;
}

void PortalColorSettings::OnSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value)
{
    // The portal sends this signal for other settings too.
    if (nameSpace != Appearance || key != ColorScheme)
        return;
    // Set before the signal, so listeners calling IsDark() see the new value.
    m_dark = SchemeOf(value.variant()) == 1;
    emit ColorValuesChanged();
}

} // namespace Ostrel::App::Themes
