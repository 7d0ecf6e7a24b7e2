/*
 * Declares the paths of a support request's operations, the display form of its code and the test
 * for a closed status. All methods are static and work on their arguments alone, so no object is
 * needed and calls can come in any order.
 */
#pragma once

#include <QString>
#include <QUuid>

namespace Ostrel::Contracts::App {

// Paths of one support request and of the operations on it.
class SupportApi {
public:
    // Shared start of all the paths, without a host and without a trailing slash. RequestPath adds
    // the slash before the id.
    static constexpr const char* Prefix = "/api/app/v1/support-requests";

    // The id is turned into text by Records::PathId, here and nowhere else in the class, so all
    // paths write it the same way.
    static QString RequestPath(const QUuid& id);
    static QString ControlRequestPath(const QUuid& id);
    static QString IceServersPath(const QUuid& id);
    static QString ScreenPath(const QUuid& id);
    static QString FileLinkPath(const QUuid& id);
    static QString ChatPath(const QUuid& id);
    static QString ChatSyncPath(const QUuid& id);
    static QString ElevationPath(const QUuid& id);
    static QString ElevationKeyPath(const QUuid& id);
    static QString ElevationSecretPath(const QUuid& id);
    static QString FileTransfersPath(const QUuid& id);
    static QString FileOperationsPath(const QUuid& id);
    static QString RestartPath(const QUuid& id);
    static QString LockPath(const QUuid& id);
    static QString ComputerInfoPath(const QUuid& id);
    static QString SecureAttentionPath(const QUuid& id);
    static QString NotesPath(const QUuid& id);
    static QString TransferPath(const QUuid& id);
    static QString TransferAcceptPath(const QUuid& id);
    static QString TransferDeclinePath(const QUuid& id);
    static QString InvitationPath(const QUuid& id);
    static QString InvitationAcceptPath(const QUuid& id);
    static QString InvitationDeclinePath(const QUuid& id);
    static QString GuestPath(const QUuid& id);

    // Eight ASCII digits as four pairs ("12 34 56 78"); anything else unchanged.
    static QString FormatCode(const QString& code);
};

// Statuses are plain text in the records, so this class keeps the set of closing values in one
// place.
class SupportRequestStatuses {
public:
    // "cancelled", "expired" or "ended", compared exactly.
    static bool IsClosed(const QString& status);
};

} // namespace Ostrel::Contracts::App
