// The authenticated API under /api/app/v1/ (sign-in aside) and the refusals of
// what a technician may not do.
#include "DevServer.h"
#include "PeerState.h"

#include "Secrets.h"

#include <QTimer>

#include <chrono>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdlib>

namespace DevServer {

namespace {

// A code made at 09:00:00 runs out at 09:10:00. The sweep in Api compares with <=, so it is
// already expired at that very moment.
constexpr int CodeLifetimeSeconds = 600;
// Counted in UTF-16 units, as QString::size does: 2000 pass and 2001 are refused. The refusal text
// of the chat action repeats the number, so change both together.
constexpr qsizetype MaxChatLength = 2000;
constexpr qsizetype MaxNotesLength = 4000;

// These three states are final. Any other value, such as "waiting" or "agent_connected", counts as
// open.
bool IsClosed(const QString& status)
{
    return status == QLatin1String("cancelled") || status == QLatin1String("expired") || status == QLatin1String("ended");
}

// Given both for a request that does not exist and for one the account may not see, so a caller
// cannot tell the two apart.
Reply NotFound()
{
    return Problem(404, QStringLiteral("not_found"), QStringLiteral("No such support request."));
}

// Used in RequestAction only after the request has proved visible to the caller, so it gives away
// nothing that NotFound would hide.
Reply Forbidden(const QString& detail)
{
    return Problem(403, QStringLiteral("forbidden"), detail);
}

Reply Closed()
{
    return Problem(409, QStringLiteral("request_closed"), QStringLiteral("The support request is closed."));
}

Reply Invalid(const QString& detail)
{
    return Problem(400, QStringLiteral("validation_failed"), detail);
}

Reply WrongMethod(const char* allow)
{
    return MethodNotAllowed(allow);
}

} // namespace

// Returns the public half as DER (SubjectPublicKeyInfo). The two halves are always made together:
// if either is empty, a whole new pair replaces both, so they cannot end up mismatched.
QByteArray Server::ElevationKey()
{
    // The agent's sealing key stands in for every agent; made on first use, as RSA keys are slow to make.
    // Its private half is kept so that tests can open what was sealed for it.
    if (m_elevationKey.isEmpty() || m_elevationPrivateKey.isEmpty()) {
        EVP_PKEY* key = EVP_RSA_gen(2048);
        unsigned char* der = nullptr;
        // With a null pointer to start from, i2d_PUBKEY allocates the buffer itself, which is why
        // it goes back through OPENSSL_free. A failed key generation gives length 0 and ends in
        // the abort below.
        const int length = key ? i2d_PUBKEY(key, &der) : 0;
        if (length <= 0)
            std::abort();
        m_elevationKey = QByteArray(reinterpret_cast<const char*>(der), length);
        OPENSSL_free(der);
        // The pointer has to be null again before the second encoding. Otherwise OpenSSL would
        // take it for a buffer of ours and write into the memory just freed.
        der = nullptr;
        const int privateLength = i2d_PrivateKey(key, &der);
        if (privateLength <= 0)
            std::abort();
        m_elevationPrivateKey = QByteArray(reinterpret_cast<const char*>(der), privateLength);
        // Wipes the private key's bytes before giving the buffer back; the copy in
        // m_elevationPrivateKey remains.
        OPENSSL_clear_free(der, static_cast<size_t>(privateLength));
        EVP_PKEY_free(key);
    }
    return m_elevationKey;
}

QByteArray Server::ElevationPrivateKey()
{
    // Called for its side effect: it makes the pair if there is none yet, so this getter may come
    // first.
    ElevationKey();
    return m_elevationPrivateKey;
}

// The same computer for every online agent, named after the agent.
Json Server::ComputerInfo(const SupportRequest& request) const
{
    // The LL suffixes keep the sizes 64 bits wide, as 512000000000 does not fit in 32.
    Json disk { { "name", "C:" }, { "label", "System" }, { "format", "NTFS" }, { "totalBytes", 512000000000LL },
        { "freeBytes", 128000000000LL } };
    Json network { { "name", "Ethernet" }, { "description", "Intel(R) Ethernet Connection" },
        { "addresses", Json::array({ "192.168.1.20" }) }, { "gateway", "192.168.1.1" },
        { "macAddress", "00-11-22-33-44-55" } };
    Json antivirus { { "name", "Microsoft Defender Antivirus" }, { "state", "on" }, { "upToDate", true } };
    Json info;
    // RequestAction checks AgentInfo before it calls this; the empty strings cover a caller that
    // does not.
    info["computerName"] = request.AgentInfo ? request.AgentInfo->MachineName.toStdString() : std::string();
    info["domain"] = "WORKGROUP";
    info["sessionUser"] = request.AgentInfo ? request.AgentInfo->WindowsUser.toStdString() : std::string();
    info["manufacturer"] = "Contoso";
    info["model"] = "Desk 5";
    info["operatingSystem"] = "Windows 11 Pro";
    info["operatingSystemBuild"] = "22631";
    info["architecture"] = "x64";
    info["processor"] = "Intel(R) Core(TM) i5-1240P";
    info["logicalProcessors"] = 16;
    // 17179869184 bytes are 16 GiB, and the available half is 8 GiB.
    info["memoryTotalBytes"] = 17179869184LL;
    info["memoryAvailableBytes"] = 8589934592LL;
    info["uptimeSeconds"] = 3600;
    info["disks"] = Json::array({ disk });
    info["networks"] = Json::array({ network });
    info["antivirus"] = Json::array({ antivirus });
    info["agentVersion"] = "2.4.1";
    info["elevated"] = false;
    info["collectedAt"] = "2026-05-04T09:30:00Z";
    return info;
}

// Routes one call for an account that is already identified. Overdue requests are expired first,
// then the path is matched from fixed addresses to prefixes, and whatever lies under
// support-requests/ goes to RequestAction. The path is matched before the method, so a known
// address with a wrong method gets the method refusal and not a 404.
Reply Server::Api(const QHttpServerRequest& request, const QString& path, const Json& body, const Account& account)
{
    const QString method = RouteMethod(request);
    // Cuts the 12 characters of the prefix: "/api/app/v1/me/language" becomes "me/language".
    const QString relative = path.mid(QStringLiteral("/api/app/v1/").size());
    const QDateTime now = QDateTime::currentDateTimeUtc();

    // Expiry is applied here, ahead of any route, so that the list and the actions below see the
    // current status. Only waiting requests run out; one with a connected agent stays as it is,
    // whatever its ExpiresAt says.
    for (SupportRequest& item : m_requests) {
        if (item.Status == QLatin1String("waiting") && item.ExpiresAt <= now) {
            item.Status = QStringLiteral("expired");
            Changed(item);
        }
    }

    if (relative == QLatin1String("me")) {
        if (method != QLatin1String("GET"))
            return WrongMethod("GET");
        return JsonReply(200, ProfileJson(account, OrganizationOf(account)));
    }
    if (relative == QLatin1String("me/language")) {
        if (method != QLatin1String("PUT"))
            return WrongMethod("PUT");
        // A missing member and a null differ: null clears the preference, while a missing one is
        // refused.
        const Json* language = Member(body, "language");
        if (!language || (!language->is_null() && !language->is_string()))
            return Invalid(QStringLiteral("A language or null is required."));
        std::optional<QString> choice;
        if (language->is_string()) {
            choice = FromJson(*language);
            // The match is exact, so "EN" or "en-GB" is refused.
            if (!QStringList { QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("it") }.contains(*choice))
                return Invalid(QStringLiteral("Unknown language."));
        }
        // The change goes into the stored account, as the one passed in is const.
        m_accounts[account.Id].PreferredLanguage = choice;
        return NoContent();
    }
    if (relative == QLatin1String("team")) {
        if (method != QLatin1String("GET"))
            return WrongMethod("GET");
        return JsonReply(200, TeamJson(account));
    }
    // The bare name and the name with a slash are tested apart, so that an address such as
    // "devices-old" does not slip into this route.
    if (relative == QLatin1String("devices") || relative.startsWith(QLatin1String("devices/")))
        return DeviceRoute(method, relative, QUrlQuery(request.url()), body, account);
    if (relative == QLatin1String("me/device-tabs") || relative.startsWith(QLatin1String("me/device-tabs/")))
        return TabRoute(method, relative, body, account);
    if (relative == QLatin1String("device-access") || relative.startsWith(QLatin1String("device-access/")))
        return AccessRoute(method, relative, QUrlQuery(request.url()), body, account);
    if (relative == QLatin1String("support-requests")) {
        if (method == QLatin1String("GET")) {
            // The list holds only what this account may see, and each entry is built for it as the
            // viewer.
            Json list = Json::array();
            for (const SupportRequest& item : m_requests)
                if (CanSee(item, account))
                    list.push_back(RequestJson(item, m_accounts, now, account.Id));
            return JsonReply(200, list);
        }
        if (method == QLatin1String("POST")) {
            // The status is left at the default of SupportRequest. The list keeps a copy, and the
            // reply is built from the local object with the same values.
            SupportRequest created;
            created.Id = QUuid::createUuid();
            created.OwnerId = account.Id;
            created.Code = NewSupportCode();
            created.CreatedAt = now;
            created.ExpiresAt = now.addSecs(CodeLifetimeSeconds);
            m_requests.append(created);
            return JsonReply(200, RequestJson(created, m_accounts, now));
        }
        return WrongMethod("GET, POST");
    }
    if (relative == QLatin1String("network-check")) {
        if (method != QLatin1String("GET"))
            return WrongMethod("GET");
        Json answer = IceServersJson();
        // Tests can name members to leave out of the answer. Erasing a name that is not there does
        // nothing.
        for (const QString& omitted : m_peers->NetworkCheckOmits)
            answer.erase(omitted.toStdString());
        return JsonReply(200, answer);
    }
    const QString requestsPrefix = QStringLiteral("support-requests/");
    // "support-requests/<id>/chat/sync" arrives in RequestAction as the three parts id, "chat" and
    // "sync".
    if (relative.startsWith(requestsPrefix))
        return RequestAction(method, relative.mid(requestsPrefix.size()).split(QLatin1Char('/')), body, account);
    return Problem(404, QStringLiteral("not_found"), QStringLiteral("No such address."));
}

// Handles everything addressed to one request, in a fixed order: find it, let an offered colleague
// answer, check visibility, then match the action. Actions unknown here are tried by PeerAction at
// the end. New actions belong below the CanSee check unless they must work for someone who cannot
// see the request.
Reply Server::RequestAction(const QString& method, const QStringList& parts, const Json& body, const Account& account)
{
    // value(0) gives an empty string when there is no part, which becomes a null id and ends in
    // NotFound.
    const QUuid id = QUuid::fromString(parts.value(0));
    // QUuid::fromString also takes the form in braces, which is 38 characters long. The length
    // check admits only the plain 36.
    SupportRequest* request = id.isNull() || parts.value(0).size() != 36 ? nullptr : FindRequest(id);
    if (!request)
        return NotFound();
    // Joins the rest again, so "elevation" and "elevation/key" are compared as whole strings.
    const QString action = parts.mid(1).join(QLatin1Char('/'));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const bool owner = request->OwnerId == account.Id;

    // The colleague a request is offered to answers the offer without seeing the request yet.
    const bool offeree = request->OfferedTo == account.Id;
    if (action == QLatin1String("transfer/decline") || action == QLatin1String("invitation/decline")
        || action == QLatin1String("transfer/accept") || action == QLatin1String("invitation/accept")) {
        if (method != QLatin1String("POST"))
            return WrongMethod("POST");
        // The answer has to fit the kind of offer: "transfer/accept" on an open invitation gets
        // the same 409 as no offer at all.
        const bool invitation = action.startsWith(QLatin1String("invitation"));
        // Withdrawn, run out or never made: to the colleague, all the same.
        if (!offeree || request->OfferIsInvitation != invitation)
            return Problem(409, QStringLiteral("transfer_expired"), QStringLiteral("The offer no longer exists."));
        // Both values are copied because the next lines clear the offer, while the notice to the
        // sender and the reply still need them.
        const QUuid from = request->OfferedBy;
        const Json history = request->OfferHistory;
        // The offer is used up before the closed check. A colleague who answers for a closed
        // request gets request_closed the first time and transfer_expired after that.
        request->OfferedTo.reset();
        request->OfferHistory = Json::array();
        if (IsClosed(request->Status))
            return Closed();
        const bool accept = action.endsWith(QLatin1String("accept"));
        // The sender hears of a decline of either kind and of an accepted invitation. An accepted
        // transfer is not reported this way; the former owner gets the updated request further
        // down instead.
        if (!accept || invitation) {
            Json answer;
            answer["requestId"] = Id(request->Id).toStdString();
            answer["outcome"] = accept ? "joined" : "declined";
            answer["technicianName"] = Text(account.DisplayName);
            answer["reason"] = nullptr;
            answer["reasonCode"] = nullptr;
            answer["reasonArgs"] = nullptr;
            m_hub->Send(from, QStringLiteral("SupportTransferAnswered"), Json::array({ answer }));
        }
        if (!accept)
            return NoContent();
        if (invitation) {
            request->GuestId = account.Id;
            request->InvitedBy = m_accounts.value(from).DisplayName;
        } else {
            request->OwnerId = account.Id;
            // A guest who takes the request over must not stay its guest as well, or the chat
            // action would send them every message twice.
            if (request->GuestId == account.Id)
                request->GuestId.reset();
            // Sent once OwnerId has changed, and built for the former owner as viewer, so their
            // copy shows the request as passed on.
            m_hub->Send(from, QStringLiteral("SupportRequestUpdated"), Json::array({ RequestJson(*request, m_accounts, now, from) }));
        }
        Changed(*request);
        Json accepted;
        accepted["request"] = RequestJson(*request, m_accounts, now, account.Id);
        accepted["history"] = history;
        accepted["fromName"] = Text(m_accounts.value(from).DisplayName);
        return JsonReply(200, accepted);
    }

    // From here on the caller has to see the request; the owner checks further down narrow this
    // per action.
    if (!CanSee(*request, account))
        return NotFound();

    // The bare address of a request takes only DELETE, which cancels it. The entry stays in the
    // list with a final status.
    if (action.isEmpty()) {
        if (method != QLatin1String("DELETE"))
            return WrongMethod("DELETE");
        if (!owner)
            return Forbidden(QStringLiteral("Only the request's technician can cancel it."));
        if (IsClosed(request->Status))
            return Closed();
        request->Status = QStringLiteral("cancelled");
        Changed(*request);
        return NoContent();
    }
    if (action == QLatin1String("control-request")) {
        if (method != QLatin1String("POST"))
            return WrongMethod("POST");
        if (!owner)
            return Forbidden(QStringLiteral("Only the request's technician can ask for control."));
        // The status alone is not enough: the agent also has to be known and online at this
        // moment. The agent actions below use the same test.
        if (request->Status != QLatin1String("agent_connected") || !request->AgentInfo || !request->AgentInfo->IsOnline)
            return Problem(409, QStringLiteral("agent_offline"), QStringLiteral("No agent is connected."));
        request->Control = QStringLiteral("requested");
        Changed(*request);
        return NoContent();
    }
    if (action == QLatin1String("notes")) {
        if (method != QLatin1String("PUT"))
            return WrongMethod("PUT");
        const Json* notes = Member(body, "notes");
        if (!notes || (!notes->is_string() && !notes->is_null()))
            return Invalid(QStringLiteral("Notes are required."));
        if (notes->is_string() && FromJson(*notes).size() > MaxNotesLength)
            return Invalid(QStringLiteral("The notes are too long."));
        // Null clears the notes, whereas an empty string is stored as an empty text.
        request->Notes = notes->is_string() ? std::optional<QString>(FromJson(*notes)) : std::nullopt;
        return NoContent();
    }
    if (action == QLatin1String("guest")) {
        if (method != QLatin1String("DELETE"))
            return WrongMethod("DELETE");
        // The technician takes the guest out, or the guest leaves.
        if (!owner && request->GuestId != account.Id)
            return Forbidden(QStringLiteral("Only the request's technician can remove the guest."));
        // Gone already, or on the way out.
        if (!request->GuestId)
            return Problem(404, QStringLiteral("not_found"), QStringLiteral("The session has no guest."));
        // Copied before the reset below, as the name lookup and the last message to the guest
        // still need the id.
        const QUuid guest = *request->GuestId;
        // The former guest's copy ends the session on their side.
        SupportRequest ended = *request;
        // Only the copy is marked as ended; the request itself goes on for its owner.
        ended.Status = QStringLiteral("ended");
        ended.LeavingGuestName.reset();
        request->GuestId.reset();
        request->InvitedBy.reset();
        // Taken out by the owner, the guest shows as leaving until a test
        // confirms the leave (leavingGuestName null through /_test/support-requests/{id}).
        if (owner)
            request->LeavingGuestName = m_accounts.value(guest).DisplayName;
        Changed(*request);
        m_hub->Send(guest, QStringLiteral("SupportRequestUpdated"), Json::array({ RequestJson(ended, m_accounts, now, guest) }));
        return NoContent();
    }
    if (action == QLatin1String("chat")) {
        if (method != QLatin1String("POST"))
            return WrongMethod("POST");
        // Trimming serves only the test for blank text. The message is stored as sent, and its
        // outer spaces count towards the limit.
        const auto text = StringMember(body, "text");
        if (!text || text->trimmed().isEmpty() || text->size() > MaxChatLength)
            return Invalid(QStringLiteral("A message of 1 to 2000 characters is required."));
        if (IsClosed(request->Status))
            return Closed();
        ChatMessage message;
        message.Id = QUuid::createUuid();
        message.RequestId = request->Id;
        message.Author = QStringLiteral("technician");
        message.AuthorName = account.DisplayName;
        message.Text = *text;
        message.SentAt = now;
        message.Seal = NewToken(QStringLiteral("seal_"));
        message.TechnicianId = account.Id;
        m_chat.append(message);
        // Every technician of the request hears it, the sender too: the
        // console drops the copy it already has from this answer.
        const Json payload = Json::array({ ChatJson(message) });
        // A request without a guest yields a null id here, which the loop skips.
        for (const QUuid& technician : { request->OwnerId, request->GuestId.value_or(QUuid()) })
            if (!technician.isNull())
                m_hub->Send(technician, QStringLiteral("ChatMessageReceived"), payload);
        return JsonReply(200, ChatJson(message));
    }
    if (action == QLatin1String("chat/sync")) {
        if (method != QLatin1String("POST"))
            return WrongMethod("POST");
        const Json* messages = Member(body, "messages");
        if (!messages || !messages->is_array())
            return Invalid(QStringLiteral("A list of messages is required."));
        // Takes in messages the console still has but the server lacks. A bad entry is skipped and
        // does not fail the call, so the rest of the list is still taken.
        for (const Json& item : *messages) {
            const auto messageId = GuidMember(item, "id");
            // A missing requestId compares as unequal too, so such an entry is skipped.
            if (!messageId || GuidMember(item, "requestId") != request->Id)
                continue; // messages of another request are not this request's history
            // The search covers messages added earlier in this same loop, so an id that appears
            // twice in the list is stored once. A known message is never overwritten.
            bool known = false;
            for (const ChatMessage& stored : m_chat)
                known |= stored.Id == *messageId;
            if (known)
                continue;
            ChatMessage message;
            message.Id = *messageId;
            message.RequestId = request->Id;
            message.Author = StringMember(item, "author").value_or(QString());
            message.AuthorName = StringMember(item, "authorName").value_or(QString());
            message.Text = StringMember(item, "text").value_or(QString());
            // A missing or unreadable time gives an invalid QDateTime; the message is kept all the
            // same.
            message.SentAt = QDateTime::fromString(StringMember(item, "sentAt").value_or(QString()), Qt::ISODateWithMs);
            message.Seal = StringMember(item, "seal").value_or(QString());
            message.TechnicianId = GuidMember(item, "technicianId");
            m_chat.append(message);
        }
        return NoContent();
    }
    // These share one set of checks: method, owner, then an agent that is online. A new name in
    // this list also needs its own branch below, since the last else treats whatever is left as
    // elevation/secret.
    const QStringList agentActions { QStringLiteral("restart"), QStringLiteral("lock"), QStringLiteral("secure-attention"),
        QStringLiteral("elevation"), QStringLiteral("elevation/key"), QStringLiteral("elevation/secret"),
        QStringLiteral("computer-info") };
    if (agentActions.contains(action)) {
        // The two reads take GET, the others POST.
        const bool get = action == QLatin1String("elevation/key") || action == QLatin1String("computer-info");
        if (method != (get ? QLatin1String("GET") : QLatin1String("POST")))
            return WrongMethod(get ? "GET" : "POST");
        if (!owner)
            return Forbidden(QStringLiteral("Only the request's technician can act on the computer."));
        if (request->Status != QLatin1String("agent_connected") || !request->AgentInfo || !request->AgentInfo->IsOnline)
            return Problem(409, QStringLiteral("agent_offline"), QStringLiteral("No agent is connected."));
        // Restart, lock and secure-attention fill this answer and run on to the shared end; the
        // other branches return on their own.
        Json answer;
        if (action == QLatin1String("restart")) {
            request->Restarting = true;
            Changed(*request);
            answer["outcome"] = "started";
        } else if (action == QLatin1String("lock")) {
            answer["locked"] = true;
        } else if (action == QLatin1String("secure-attention")) {
            answer["sent"] = true;
        } else if (action == QLatin1String("elevation")) {
            const auto how = StringMember(body, "method");
            const auto mode = StringMember(body, "mode");
            if (how != QStringLiteral("client_consent") && how != QStringLiteral("technician_credentials"))
                return Invalid(QStringLiteral("method must be client_consent or technician_credentials."));
            if (mode != QStringLiteral("one_time") && mode != QStringLiteral("permanent"))
                return Invalid(QStringLiteral("mode must be one_time or permanent."));
            // First step of the elevation: "requested" is the only state in which elevation/secret
            // accepts an envelope.
            request->Elevation = QStringLiteral("requested");
            request->ElevationMode = mode;
            Changed(*request);
            return NoContent();
        } else if (action == QLatin1String("computer-info")) {
            return JsonReply(200, ComputerInfo(*request));
        } else if (action == QLatin1String("elevation/key")) {
            Json key;
            key["publicKey"] = ElevationKey().toBase64().toStdString();
            return JsonReply(200, key);
        } else {
            const auto envelope = StringMember(body, "envelope");
            if (!envelope || envelope->isEmpty())
                return Invalid(QStringLiteral("A sealed envelope is required."));
            if (request->Elevation != QStringLiteral("requested"))
                return Problem(409, QStringLiteral("elevation_not_requested"), QStringLiteral("No elevation waits for credentials."));
            // Moving on from "requested" means that a second envelope gets the 409 above until
            // elevation is asked for again.
            request->Elevation = QStringLiteral("elevating");
            Changed(*request);
            return NoContent();
        }
        // The outcomes above are all successes, so the three reason members are present but null.
        answer["reason"] = nullptr;
        answer["reasonCode"] = nullptr;
        answer["reasonArgs"] = nullptr;
        return JsonReply(200, answer);
    }
    if (action == QLatin1String("transfer") || action == QLatin1String("invitation")) {
        const bool invitation = action == QLatin1String("invitation");
        if (!owner)
            return Forbidden(QStringLiteral("Only the request's technician can pass it on."));
        // The same call withdraws a transfer or an invitation.
        if (method == QLatin1String("DELETE") && !invitation) {
            // Withdraws whatever offer is open, of either kind, which is why "invitation" itself
            // has no DELETE.
            if (!request->OfferedTo)
                return Problem(409, QStringLiteral("transfer_expired"), QStringLiteral("No offer is open."));
            // Copied before the reset, so that the colleague can still be told.
            const QUuid target = *request->OfferedTo;
            request->OfferedTo.reset();
            request->OfferHistory = Json::array();
            m_hub->Send(target, QStringLiteral("SupportTransferWithdrawn"), Json::array({ Id(request->Id).toStdString() }));
            return NoContent();
        }
        if (method != QLatin1String("POST"))
            return WrongMethod(invitation ? "POST" : "POST, DELETE");
        if (IsClosed(request->Status))
            return Closed();
        const auto technician = GuidMember(body, "technicianId");
        // The owner cannot offer the request to themselves.
        if (!technician || *technician == account.Id)
            return Invalid(QStringLiteral("A colleague is required."));
        // An account of another organization gets the same answer as an unknown one.
        if (!m_accounts.contains(*technician) || m_accounts.value(*technician).OrganizationId != account.OrganizationId)
            return Problem(404, QStringLiteral("technician_not_found"), QStringLiteral("No such colleague."));
        if (invitation && request->GuestId)
            return Problem(409, QStringLiteral("guest_present"), QStringLiteral("The session already has a guest."));
        if (!IsOnline(*technician))
            return Problem(409, QStringLiteral("transfer_unavailable"), QStringLiteral("The colleague is not online."));
        const Json* history = Member(body, "history");
        // A new offer replaces one still open. The colleague who held the earlier one is no longer
        // OfferedTo and gets transfer_expired when answering.
        request->OfferedTo = *technician;
        request->OfferIsInvitation = invitation;
        request->OfferedBy = account.Id;
        request->OfferHistory = history && history->is_array() ? *history : Json::array();
        // Each offer gets its own number, which goes along with its timer. When a second offer is
        // made before the first timer fires, that timer still carries 1 while the request is at 2,
        // so ExpireOffer can tell them apart. The timer keeps the id and not a pointer, as
        // m_requests may move its items when it grows.
        const int serial = ++request->OfferSerial;
        QTimer::singleShot(std::chrono::seconds(m_offerLifetimeSeconds), this,
            [this, id = request->Id, serial] { ExpireOffer(id, serial); });
        Json offer;
        offer["requestId"] = Id(request->Id).toStdString();
        offer["fromName"] = Text(account.DisplayName);
        offer["agent"] = request->AgentInfo ? AgentJson(*request->AgentInfo) : Json(nullptr);
        offer["isDeviceSession"] = request->DeviceId.has_value() && request->Code.isEmpty();
        // The same value that runs the timer, so the time shown to the colleague matches the one
        // the server keeps.
        offer["expiresInSeconds"] = m_offerLifetimeSeconds;
        m_hub->Send(*technician, invitation ? QStringLiteral("SupportInvitationOffered") : QStringLiteral("SupportTransferOffered"),
            Json::array({ offer }));
        return NoContent();
    }
    // An empty result means that PeerAction does not know the action either, which leaves the 404
    // below.
    if (auto reply = PeerAction(method, parts.mid(1), body, *request, account))
        return std::move(*reply);
    return Problem(404, QStringLiteral("not_found"), QStringLiteral("No such address."));
}

} // namespace DevServer
