/*
 * Pins the text and value contracts of the app's support, device, team and transfer records: URL
 * paths, status names, JSON in both directions, printed forms, computed members and equality. Most
 * tests build a table of cases and run it through one loop, so a new case is usually one more row.
 * The expected strings are compared whole, so a change in member order, escaping or null handling
 * fails a test. Records are built by position, which ties the rows to the declaration order of the
 * DTO members. Two fixed ids, one fixed time and the Agent helper supply the shared sample data.
 */
#include "contracts/App/DeviceRecords.h"
#include "contracts/App/DevicesApi.h"
#include "contracts/App/SupportApi.h"
#include "contracts/App/SupportRecords.h"
#include "contracts/App/TransferRecords.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Ostrel::Contracts;
using namespace Ostrel::Contracts::App;

namespace {

// Written in braces and capitals on purpose: the expected paths and JSON carry the same id in
// lower case without braces, so the formatting is tested and not just copied through.
const QUuid RequestId(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
const QUuid OtherId(QStringLiteral("00112233-4455-6677-8899-aabbccddeeff"));
// A fixed UTC time keeps the golden strings stable on any machine; its offset appears as +00:00,
// with the plus sign escaped in JSON.
const QDateTime At(QDate(2026, 2, 3), QTime(10, 0), Qt::UTC);

// Gives gtest a std::string, which it compares by content and prints readably when a long JSON
// case fails.
std::string JsonText(const QByteArray& bytes)
{
    return bytes.toStdString();
}

// Only the user name varies, because IsUnattended is derived from it; the other values reappear
// literally in the golden JSON and the ToString test, so changing one here means changing those
// strings too.
SupportAgentDto Agent(const QString& user)
{
    return SupportAgentDto{ "PC-CLIENT", user, "Windows 11", "3.1", "203.0.113.5", true, At, "windows", "CH", false };
}

} // namespace

TEST(SupportPaths, Builders)
{
    // The paths are spelled out in full instead of being built from the ids, so a wrong prefix or
    // id format cannot cancel itself out on both sides.
    const QString base = QStringLiteral("/api/app/v1/support-requests/6f9619ff-8b86-d011-b42d-00c04fc964ff");
    const QString device = QStringLiteral("/api/app/v1/devices/00112233-4455-6677-8899-aabbccddeeff");
    const QString tab = QStringLiteral("/api/app/v1/me/device-tabs/6f9619ff-8b86-d011-b42d-00c04fc964ff");
    struct Case {
        QString actual;
        QString expected;
    } cases[] = {
        { SupportApi::RequestPath(RequestId), base },
        { SupportApi::ControlRequestPath(RequestId), base + "/control-request" },
        { SupportApi::IceServersPath(RequestId), base + "/ice-servers" },
        { SupportApi::ScreenPath(RequestId), base + "/screen" },
        { SupportApi::FileLinkPath(RequestId), base + "/file-link" },
        { SupportApi::ChatSyncPath(RequestId), base + "/chat/sync" },
        { SupportApi::ElevationKeyPath(RequestId), base + "/elevation/key" },
        { SupportApi::ElevationSecretPath(RequestId), base + "/elevation/secret" },
        { SupportApi::FileTransfersPath(RequestId), base + "/file-transfers" },
        { SupportApi::FileOperationsPath(RequestId), base + "/file-operations" },
        { SupportApi::RestartPath(RequestId), base + "/restart" },
        { SupportApi::LockPath(RequestId), base + "/lock" },
        { SupportApi::ComputerInfoPath(RequestId), base + "/computer-info" },
        { SupportApi::SecureAttentionPath(RequestId), base + "/secure-attention" },
        { SupportApi::NotesPath(RequestId), base + "/notes" },
        { SupportApi::TransferAcceptPath(RequestId), base + "/transfer/accept" },
        { SupportApi::TransferDeclinePath(RequestId), base + "/transfer/decline" },
        { SupportApi::InvitationAcceptPath(RequestId), base + "/invitation/accept" },
        { SupportApi::InvitationDeclinePath(RequestId), base + "/invitation/decline" },
        { SupportApi::GuestPath(RequestId), base + "/guest" },
        { DevicesApi::DevicePath(OtherId), device },
        { DevicesApi::UpdatePath(OtherId), device + "/update" },
        { DevicesApi::WakePath(OtherId), device + "/wake" },
        { DeviceTabsApi::TabPath(RequestId), tab },
        { DeviceTabsApi::TabDevicePath(RequestId, OtherId), tab + "/devices/00112233-4455-6677-8899-aabbccddeeff" },
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong path.
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(SupportPaths, FormatCodeAndClosedStatuses)
{
    // Only a code of exactly eight ASCII digits is split into pairs: "12345678" becomes "12 34 56
    // 78". Seven or nine digits, a space, a letter or eight Arabic-Indic digits come back
    // unchanged, so a test by Unicode digit class would be too wide.
    struct CodeCase {
        QString code;
        QString expected;
    } codes[] = {
        { "12345678", "12 34 56 78" },
        { "00000000", "00 00 00 00" },
        { "1234567", "1234567" },
        { "123456789", "123456789" },
        { "1234 5678", "1234 5678" },
        { "1234567a", "1234567a" },
        { QString::fromUtf8("١٢٣٤٥٦٧٨"), QString::fromUtf8("١٢٣٤٥٦٧٨") },
        { "", "" },
    };
    for (const CodeCase& c : codes)
        EXPECT_EQ(SupportApi::FormatCode(c.code), c.expected) << qPrintable(c.code);
    // A null QString compares equal to an empty one, so the table could not tell them apart; this
    // checks separately that null stays null.
    EXPECT_TRUE(SupportApi::FormatCode(QString()).isNull());

    // The match is exact, with neither case folding nor trimming: "ended" is closed, while "Ended"
    // and "ended " are not. A null status counts as open.
    struct StatusCase {
        QString status;
        bool closed;
    } statuses[] = {
        { "cancelled", true }, { "expired", true }, { "ended", true },  { "Ended", false },
        { "ended ", false },   { "waiting", false }, { QString(), false },
    };
    for (const StatusCase& c : statuses)
        EXPECT_EQ(SupportRequestStatuses::IsClosed(c.status), c.closed) << qPrintable(c.status);
}

TEST(SupportRecords, GoldenJson)
{
    // The lifetime of 600 seconds gives expiresAt 10:10, while the seconds left are passed as 0:
    // the JSON shows both as stored and does not work one out from the other. Members after the
    // argument list are left at their defaults and come out as null.
    SupportRequestDto request{ RequestId, "12345678", "ended", At, At.addSecs(600), 0, std::nullopt, "198.51.100.7", Agent("Marie"),
                               "granted", {}, "one_time", std::nullopt, false, "Fin", "session_ended", QList<QString>{ "a" } };
    DeviceDto device{ OtherId, "Poste", "PC-01", "Windows 11", "3.1", false, At, At, std::nullopt, "Léa", false, std::nullopt, {} };
    struct Case {
        QByteArray actual;
        const char* expected;
    } cases[] = {
        // The computed IsUnattended is written after "anonymized".
        { Records::ToJson(Agent(QString::fromUtf8("Accès permanent"))),
          R"({"machineName":"PC-CLIENT","windowsUser":"Acc\u00E8s permanent","operatingSystem":"Windows 11","version":"3.1","address":"203.0.113.5","isOnline":true,"connectedAt":"2026-02-03T10:00:00\u002B00:00","platform":"windows","country":"CH","anonymized":false,"isUnattended":true})" },
        // EndText is never written.
        { Records::ToJson(request),
          R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","code":"12345678","status":"ended","createdAt":"2026-02-03T10:00:00\u002B00:00","expiresAt":"2026-02-03T10:10:00\u002B00:00","expiresInSeconds":0,"codeEnteredAt":null,"clientAddress":"198.51.100.7","agent":{"machineName":"PC-CLIENT","windowsUser":"Marie","operatingSystem":"Windows 11","version":"3.1","address":"203.0.113.5","isOnline":true,"connectedAt":"2026-02-03T10:00:00\u002B00:00","platform":"windows","country":"CH","anonymized":false,"isUnattended":false},"control":"granted","elevation":null,"elevationMode":"one_time","deviceId":null,"restarting":false,"endReason":"Fin","endReasonCode":"session_ended","endReasonArgs":["a"],"notes":null,"guestName":null,"invitedBy":null,"leavingGuestName":null})" },
        // Built from the first thirteen members; UpdateText is never written.
        { Records::ToJson(device),
          R"({"id":"00112233-4455-6677-8899-aabbccddeeff","name":"Poste","machineName":"PC-01","operatingSystem":"Windows 11","agentVersion":"3.1","isOnline":false,"lastSeenAt":"2026-02-03T10:00:00\u002B00:00","enrolledAt":"2026-02-03T10:00:00\u002B00:00","enrolledById":null,"enrolledByName":"L\u00E9a","isRevoked":false,"activeRequestId":null,"activeTechnicianName":null,"availableVersion":null,"updateStatus":null,"updateDetail":null,"activeTechnicianId":null,"updateDetailCode":null,"updateDetailArgs":null,"canWake":false})" },
        { Records::ToJson(UpdateDeviceTabRequest{ "Atelier" }), R"({"name":"Atelier","position":null})" },
        { Records::ToJson(UpdateDeviceTabRequest{ {}, 3 }), R"({"name":null,"position":3})" },
        { Records::ToJson(DeviceTabDto{ RequestId, "T", 0, QList<QUuid>{ OtherId } }),
          R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","name":"T","position":0,"deviceIds":["00112233-4455-6677-8899-aabbccddeeff"]})" },
        { Records::ToJson(SupportTransferAnswerDto{ RequestId, "failed", "Paul", "Oups", "bad code" }),
          R"({"requestId":"6f9619ff-8b86-d011-b42d-00c04fc964ff","outcome":"failed","technicianName":"Paul","reason":"Oups","reasonCode":"bad code","reasonArgs":null})" },
        { Records::ToJson(SupportTransferRequest{ OtherId, QList<ChatMessageDto>{} }),
          R"({"technicianId":"00112233-4455-6677-8899-aabbccddeeff","history":[]})" },
        { Records::ToJson(SupportTransferRequest{ OtherId }), R"({"technicianId":"00112233-4455-6677-8899-aabbccddeeff","history":null})" },
        { Records::ToJson(ChatMessageDto{ OtherId, RequestId, "client", "Marie", "<b>?</b>", At, "s1" }),
          R"({"id":"00112233-4455-6677-8899-aabbccddeeff","requestId":"6f9619ff-8b86-d011-b42d-00c04fc964ff","author":"client","authorName":"Marie","text":"\u003Cb\u003E?\u003C/b\u003E","sentAt":"2026-02-03T10:00:00\u002B00:00","seal":"s1","technicianId":null})" },
    };
    // The expected side is turned into a std::string as well, so that text is compared with text
    // and not pointer with pointer.
    for (const Case& c : cases)
        EXPECT_EQ(JsonText(c.actual), std::string(c.expected));
}

TEST(SupportRecords, ComputedMembers)
{
    // Sets one argument in each request, so that the cases show when arguments survive: with a
    // valid code they are kept, with an invalid one they go together with the code.
    auto request = [](const QString& reason, const QString& code) {
        return SupportRequestDto{ RequestId, {}, "ended", At, At, 0, {}, {}, {}, {}, {}, {}, {}, false, reason, code,
                                  QList<QString>{ "x" } };
    };
    // The empty braces between detail and code stand for the technician id, which lies between
    // those two members; leaving them out would shift the code into the wrong member.
    auto device = [](const QString& detail, const QString& code) {
        return DeviceDto{ OtherId, {}, {}, {}, {}, false, {}, At, {}, {}, false, {}, {}, {}, "failed", detail, {}, code };
    };
    auto answer = [](const QString& reason, const QString& code) {
        return SupportTransferAnswerDto{ RequestId, "rejected", "Paul", reason, code };
    };
    // The text decides whether there is a result at all: a null reason gives none, even with a
    // valid code. With a text, a malformed code such as "Not Valid" or "bad code" is emptied and
    // the text is kept. Rows that expect nothing rely on the defaults for the remaining fields.
    struct Case {
        std::optional<Texts::CodedText> actual;
        bool present = false;
        QString code{};
        QString text{};
        bool hasArgs = false;
    } cases[] = {
        { request("Fini", "session_ended").EndText(), true, "session_ended", "Fini", true },
        { request(QString(), "session_ended").EndText(), false },
        { request("Fini", "Not Valid").EndText(), true, "", "Fini", false },
        { device("Échec", "update_failed").UpdateText(), true, "update_failed", QString::fromUtf8("Échec"), false },
        { device(QString(), "update_failed").UpdateText(), false },
        { answer("Oups", "bad code").FailureReason(), true, "", "Oups", false },
        { answer(QString(), "transfer_failed").FailureReason(), false },
    };
    for (const Case& c : cases) {
        // A fatal check, because the lines below dereference the optional; with a wrong presence
        // the test stops here instead of reading an empty value.
        ASSERT_EQ(c.actual.has_value(), c.present) << qPrintable(c.text);
        if (!c.present)
            continue;
        EXPECT_EQ(c.actual->Code, c.code);
        EXPECT_EQ(c.actual->Text, c.text);
        EXPECT_EQ(c.actual->Args.has_value(), c.hasArgs);
    }

    // The user name must match "Accès permanent" exactly: a small first letter or a missing accent
    // already makes the agent an attended one, and so does a null name.
    struct UserCase {
        QString user;
        bool unattended;
    } users[] = {
        { QString::fromUtf8("Accès permanent"), true },
        { QString::fromUtf8("accès permanent"), false },
        { QStringLiteral("Acces permanent"), false },
        { QString(), false },
    };
    for (const UserCase& c : users)
        EXPECT_EQ(Agent(c.user).IsUnattended(), c.unattended) << qPrintable(c.user);
}

TEST(SupportRecords, TextForms)
{
    // The argument is there to show that it does not surface: the printed form gives the list's
    // type name, List<String>, in place of its contents. The computed FailureReason follows the
    // stored members and prints only its text.
    SupportTransferAnswerDto answer{ RequestId, "rejected", "Paul", "Refus", "busy", QList<QString>{ "secret-arg" } };
    EXPECT_EQ(answer.ToString(), QStringLiteral("SupportTransferAnswerDto { RequestId = 6f9619ff-8b86-d011-b42d-00c04fc964ff, "
                                                "Outcome = rejected, TechnicianName = Paul, Reason = Refus, ReasonCode = busy, "
                                                "ReasonArgs = List<String>, FailureReason = Refus }"));
    // Booleans print as True and False, unlike in JSON, and the time carries seven decimals and
    // its offset. The accent stays as it is, since nothing is escaped here.
    EXPECT_EQ(Agent(QString::fromUtf8("Accès permanent")).ToString(),
              QString::fromUtf8("SupportAgentDto { MachineName = PC-CLIENT, WindowsUser = Accès permanent, OperatingSystem = Windows 11, "
                                "Version = 3.1, Address = 203.0.113.5, IsOnline = True, ConnectedAt = 2026-02-03T10:00:00.0000000+00:00, "
                                "Platform = windows, Country = CH, Anonymized = False, IsUnattended = True }"));
    // Absent values print as nothing after the equals sign. The extra parentheses are needed
    // because the preprocessor would otherwise split the macro's arguments at the commas inside
    // the braces.
    EXPECT_EQ((TeamMemberDto{ OtherId, "Paul", {}, {}, {}, false, true }.ToString()),
              QStringLiteral("TeamMemberDto { Id = 00112233-4455-6677-8899-aabbccddeeff, DisplayName = Paul, Email = , Role = , "
                             "RoleLabel = , FromDirectory = False, Online = True, Assistances = , IsYou = False }"));
}

TEST(SupportRecords, ReadCases)
{
    // Each check is a function returning bool, so that cases over different record types share one
    // table. A check tests the parsed result before it reads from it, so a body that fails to
    // parse gives false and not a crash.
    struct Case {
        const char* name;
        std::function<bool()> check;
    } cases[] = {
        { "isUnattended is ignored when read",
          [] {
              // The flag in the body says true, but the value is worked out from "Marie", so it
              // reads as false.
              auto a = Records::FromJson<SupportAgentDto>(R"({"windowsUser":"Marie","isUnattended":true})");
              return a && !a->IsUnattended();
          } },
        { "nested agent, quoted seconds, upper-case names",
          [] {
              // Member names are matched without regard to case ("ID", "ExpiresInSeconds"), and a
              // number given as the string "120" is read as 120. Members missing from the body do
              // not make the read fail.
              auto r = Records::FromJson<SupportRequestDto>(
                  R"({"ID":"6f9619ff-8b86-d011-b42d-00c04fc964ff","ExpiresInSeconds":"120","agent":{"MachineName":"PC"},"deviceId":null})");
              return r && r->Id == RequestId && r->ExpiresInSeconds == 120 && r->Agent && r->Agent->MachineName == "PC" && !r->DeviceId;
          } },
        { "endText in a body is ignored",
          [] {
              // With endReason null there is no text to show, so neither the body's endText nor
              // the valid code produces one.
              auto r = Records::FromJson<SupportRequestDto>(R"({"endText":"x","endReason":null,"endReasonCode":"session_ended"})");
              return r && !r->EndText();
          } },
        { "assistances null is absent, 0 is present",
          [] {
              // Absent and zero must stay distinct: comparing an empty optional with 0 gives
              // false, so the second half also proves that a value is there.
              auto none = Records::FromJson<TeamMemberDto>(R"({"assistances":null})");
              auto zero = Records::FromJson<TeamMemberDto>(R"({"assistances":0})");
              return none && !none->Assistances && zero && zero->Assistances == 0;
          } },
        { "wake answer without via",
          [] {
              auto w = Records::FromJson<DeviceWakeResponse>(R"({"outcome":"no_peer"})");
              return w && w->Outcome == "no_peer" && !w->Via;
          } },
        { "team with members and device ids",
          [] {
              auto t = Records::FromJson<TeamDto>(R"({"organizationName":"O","members":[{"id":"00112233-4455-6677-8899-aabbccddeeff","isYou":true}]})");
              auto tab = Records::FromJson<DeviceTabDto>(R"({"deviceIds":["00112233-4455-6677-8899-aabbccddeeff"]})");
              // value(0) returns a null id for an empty list, so a lost entry shows up as a
              // mismatch.
              return t && t->Members && t->Members->size() == 1 && t->Members->at(0).IsYou && tab && tab->DeviceIds
                  && tab->DeviceIds->value(0) == OtherId;
          } },
        { "a GUID list holding a number fails",
          [] { return !Records::FromJson<DeviceTabDto>(R"({"deviceIds":[1]})"); } },
        { "chat history with its messages",
          [] {
              // The nested request holds only its status and the message only two members, so this
              // also shows that partial bodies are accepted at depth.
              auto h = Records::FromJson<SupportTransferAcceptResponse>(
                  R"({"request":{"status":"agent_connected"},"history":[{"text":"hi","technicianId":"00112233-4455-6677-8899-aabbccddeeff"}],"fromName":"Paul"})");
              return h && h->Request && h->Request->Status == "agent_connected" && h->History && h->History->at(0).TechnicianId == OtherId;
          } },
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.check()) << c.name;
}

TEST(SupportRecords, Equality)
{
    // Lists inside a record compare by identity, not by content. The copy b shares a's list and is
    // equal; once b gets a list of its own, equal "x" content is no longer enough.
    SupportRequestDto a{ RequestId };
    a.EndReasonArgs = QList<QString>{ "x" };
    SupportRequestDto b = a;
    EXPECT_TRUE(a == b);
    b.EndReasonArgs = QList<QString>{ "x" };
    EXPECT_FALSE(a == b);

    // Separate nested records of equal value are equal.
    SupportTransferOfferDto offer{ RequestId, "Paul", Agent("Marie"), false, 60 };
    SupportTransferOfferDto same{ RequestId, "Paul", Agent("Marie"), false, 60 };
    EXPECT_TRUE(offer == same);
    // Equal records must hash alike, or lookups in a QHash or QSet would miss them; the nested
    // agents are separate objects, so the hash has to come from their values.
    EXPECT_EQ(qHash(offer), qHash(same));
    same.ExpiresInSeconds = 59;
    EXPECT_FALSE(offer == same);
}
