/*
 * Builds the URL paths of a support request's operations, and offers two text helpers: one spaces
 * out an eight-digit code, the other tells closed statuses from the rest. Each path starts with
 * RequestPath, and the deeper ones go through their parent path, so changing a parent's segment
 * moves its children too. Nothing here keeps state or sends anything.
 */
#include "SupportApi.h"

#include "contracts/Records/Record.h"

namespace Ostrel::Contracts::App {

QString SupportApi::RequestPath(const QUuid& id)
{
    // Prefix has no trailing slash, so the separator is added here. The suffixes appended by the
    // other methods bring their own leading slash, so this result must not end in one.
    return QLatin1String(Prefix) + QLatin1Char('/') + Records::PathId(id);
}

QString SupportApi::ControlRequestPath(const QUuid& id) { return RequestPath(id) + QStringLiteral("/control-request"); }
QString SupportApi::IceServersPath(const QUuid& id) { return RequestPath(id) + QStringLiteral("/ice-servers"); }
QString SupportApi::ScreenPath(const QUuid& id) { return RequestPath(id) + QStringLiteral("/screen"); }
QString SupportApi::FileLinkPath(const QUuid& id) { return RequestPath(id) + QStringLiteral("/file-link"); }
QString SupportApi::ChatPath(const QUuid& id) { return RequestPath(id) + QStringLiteral("/chat"); }
// Extends ChatPath rather than RequestPath, so the path ends in "/chat/sync".
QString SupportApi::ChatSyncPath(const QUuid& id) { return ChatPath(id) + QStringLiteral("/sync"); }
QString SupportApi::ElevationPath(const QUuid& id) { return RequestPath(id) + QStringLiteral("/elevation"); }
QString SupportApi::ElevationKeyPath(const QUuid& id) { return ElevationPath(id) + QStringLiteral("/key"); }
QString SupportApi::ElevationSecretPath(const QUuid& id) { return ElevationPath(id) + QStringLiteral("/secret"); }
QString SupportApi::FileTransfersPath(const QUuid& id) { return RequestPath(id) + QStringLiteral("/file-transfers"); }
QString SupportApi::FileOperationsPath(const QUuid& id) { return RequestPath(id) + QStringLiteral("/file-operations"); }
QString SupportApi::RestartPath(const QUuid& id) { return RequestPath(id) + QStringLiteral("/restart"); }
QString SupportApi::LockPath(const QUuid& id) { return RequestPath(id) + QStringLiteral("/lock"); }
QString SupportApi::ComputerInfoPath(const QUuid& id) { return RequestPath(id) + QStringLiteral("/computer-info"); }
QString SupportApi::SecureAttentionPath(const QUuid& id) { return RequestPath(id) + QStringLiteral("/secure-attention"); }
QString SupportApi::NotesPath(const QUuid& id) { return RequestPath(id) + QStringLiteral("/notes"); }
QString SupportApi::TransferPath(const QUuid& id) { return RequestPath(id) + QStringLiteral("/transfer"); }
QString SupportApi::TransferAcceptPath(const QUuid& id) { return TransferPath(id) + QStringLiteral("/accept"); }
QString SupportApi::TransferDeclinePath(const QUuid& id) { return TransferPath(id) + QStringLiteral("/decline"); }
QString SupportApi::InvitationPath(const QUuid& id) { return RequestPath(id) + QStringLiteral("/invitation"); }
QString SupportApi::InvitationAcceptPath(const QUuid& id) { return InvitationPath(id) + QStringLiteral("/accept"); }
QString SupportApi::InvitationDeclinePath(const QUuid& id) { return InvitationPath(id) + QStringLiteral("/decline"); }
QString SupportApi::GuestPath(const QUuid& id) { return RequestPath(id) + QStringLiteral("/guest"); }

QString SupportApi::FormatCode(const QString& code)
{
    // Length is checked first because the slicing below relies on exactly eight characters. A code
    // that is already spaced has eleven, so formatting it again changes nothing; a null or empty
    // code also comes back as it is.
    if (code.size() != 8)
        return code;
    // Compares with '0' to '9' directly, as QChar::isDigit would also accept digits of other
    // scripts. One other character, as in "1234567A", returns the whole code untouched.
    for (QChar c : code) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return code;
    }
    return code.mid(0, 2) + QLatin1Char(' ') + code.mid(2, 2) + QLatin1Char(' ') + code.mid(4, 2) + QLatin1Char(' ') + code.mid(6, 2);
}

// A null, empty or unknown status counts as not closed, and so does "Ended", because the
// comparison is case-sensitive. A new closing status has to be added here.
bool SupportRequestStatuses::IsClosed(const QString& status)
{
    return status == QLatin1String("cancelled") || status == QLatin1String("expired") || status == QLatin1String("ended");
}

} // namespace Ostrel::Contracts::App
