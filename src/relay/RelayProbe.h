#pragma once

#include "RelayCheck.h"
#include "StunMessage.h"

#include "common/CancellationToken.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>
#include <utility>

namespace Ostrel::Relay {

// Checks over UDP whether the relays the server names answer: a STUN Binding
// for STUN URLs, an authenticated Allocate released at once for TURN URLs.
class RelayProbe {
public:
    using StunMessage = Ostrel::Relay::StunMessage;

    struct Server {
        bool IsTurn = false;
        QString Host;
        int Port = 0;
        std::optional<QString> Username;
        std::optional<QString> Password;

        QString Display() const { return Host + QStringLiteral(":") + QString::number(Port); }
        // Never the user name or the password.
        QString ToString() const;

        friend bool operator==(const Server&, const Server&) = default;
    };

    // One check per URL that parses, in URL order; a null list is an argument error naming "urls".
    static QCoro::Task<QList<RelayCheck>> CheckAsync(std::optional<QStringList> urls, CancellationToken cancellation = {});
    // The sentence and the verdict; a null list is an argument error naming "checks".
    static std::pair<QString, NetworkReachability> Summarize(const std::optional<QList<RelayCheck>>& checks);
    static std::optional<Server> TryParse(const QString& url);

    // The fixed name of a socket error number.
    static QString SocketErrorName(int error);
};

} // namespace Ostrel::Relay
