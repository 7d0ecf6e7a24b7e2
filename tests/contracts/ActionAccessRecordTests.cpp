/*
 * Pins down what the app's contract records look like from outside: request paths, the JSON
 * written and read, the text forms and equality. The tests are tables whose rows are run by a
 * short loop, so a new case usually needs only a new row. Expected JSON and text are compared
 * whole, which makes member order, explicit nulls and number formats part of the contract. The
 * reading cases go the other way and check how absent, null, empty and quoted values arrive in the
 * records.
 */
#include "contracts/App/ComputerInfoRecords.h"
#include "contracts/App/DeviceAccessApi.h"
#include "contracts/App/DeviceAccessRecords.h"
#include "contracts/App/RecordingApi.h"
#include "contracts/App/RecordingRecords.h"
#include "contracts/App/SupportActionRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace Ostrel::Contracts;
using namespace Ostrel::Contracts::App;

namespace {

// Written in upper case with braces on purpose: the paths below expect the same id in lower case
// without braces.
const QUuid RequestId(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
const QUuid OtherId(QStringLiteral("00112233-4455-6677-8899-aabbccddeeff"));
// Carries a credential containing the word that the text form test searches for.
const QString TurnUrl = QStringLiteral("turn:relay.example:3478?transport=udp&username=u1&credential=secret-pass");

} // namespace

// An offset of 0 is still written out, and the largest 64-bit value, 9223372036854775807, must
// come through in plain digits, neither cut to 32 bits nor in exponent form.
TEST(ActionPaths, Builders)
{
    const QString request = QStringLiteral("/api/app/v1/support-requests/6f9619ff-8b86-d011-b42d-00c04fc964ff");
    struct Case {
        QString actual;
        QString expected;
    } cases[] = {
        { RecordingApi::RecordingsPath(RequestId), request + "/recordings" },
        { RecordingApi::ContentPath(RequestId, OtherId, 1048576),
          request + "/recordings/00112233-4455-6677-8899-aabbccddeeff/content?offset=1048576" },
        { RecordingApi::ContentPath(RequestId, OtherId, 0), request + "/recordings/00112233-4455-6677-8899-aabbccddeeff/content?offset=0" },
        { RecordingApi::ContentPath(RequestId, OtherId, std::numeric_limits<int64_t>::max()),
          request + "/recordings/00112233-4455-6677-8899-aabbccddeeff/content?offset=9223372036854775807" },
        { RecordingApi::CompletePath(RequestId, OtherId), request + "/recordings/00112233-4455-6677-8899-aabbccddeeff/complete" },
        { DeviceAccessApi::GroupPath(RequestId), "/api/app/v1/device-access/groups/6f9619ff-8b86-d011-b42d-00c04fc964ff" },
        { DeviceAccessApi::DevicePath(OtherId), "/api/app/v1/device-access/devices/00112233-4455-6677-8899-aabbccddeeff" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(RelayLoad, ClampAndLevel)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Clamp keeps ratios within 0 to 1, with NaN as 0 and infinity as 1. Levels begin at 0.35, 0.7
    // and 1.0, bounds included: 0.3499 is level 0 and 0.35 is level 1. Level takes the raw ratio,
    // so 5.0 gives 3 and -0.2 gives 0 without a call to Clamp first.
    struct Case {
        double ratio;
        double clamped;
        int32_t level;
    } cases[] = {
        { 0.0, 0.0, 0 },  { 0.3499, 0.3499, 0 }, { 0.35, 0.35, 1 }, { 0.42, 0.42, 1 }, { 0.7, 0.7, 2 },
        { 0.99, 0.99, 2 }, { 1.0, 1.0, 3 },      { 1.5, 1.0, 3 },   { 5.0, 1.0, 3 },   { -0.2, 0.0, 0 },
        { -1, 0.0, 0 },    { nan, 0.0, 0 },      { std::numeric_limits<double>::infinity(), 1.0, 3 },
    };
    for (const Case& c : cases) {
        // Exact comparison works because the result is either the ratio itself or one of the two
        // bounds.
        EXPECT_EQ(RelayLoad::Clamp(c.ratio), c.clamped) << c.ratio;
        EXPECT_EQ(RelayLoad::Level(c.ratio), c.level) << c.ratio;
    }
}

TEST(ActionRecords, GoldenJson)
{
    // Members without a value are written as null and not left out. An empty list stays [] while a
    // list that was never set becomes null, as the device group and device access rows show. Sizes
    // such as 8000000000000 keep all their digits. The path holds single backslashes in memory,
    // which JSON doubles.
    struct Case {
        QByteArray actual;
        const char* expected;
    } cases[] = {
        { Records::ToJson(RequestElevationRequest{ "client_consent", "one_time" }),
          R"({"method":"client_consent","mode":"one_time","purpose":null})" },
        // RefusalReason is never written.
        { Records::ToJson(LockSessionResponse{ false, "Refus", "lock_refused", QList<QString>{ "x" } }),
          R"({"locked":false,"reason":"Refus","reasonCode":"lock_refused","reasonArgs":["x"]})" },
        { Records::ToJson(RelayStatusDto{ "relay-1", std::nullopt, 2, QList<QString>{ "stun:relay-1:3478" }, 0.42 }),
          R"({"host":"relay-1","online":null,"activeAssistances":2,"urls":["stun:relay-1:3478"],"fill":0.42})" },
        { Records::ToJson(SetIntakeGroupRequest{}), R"({"groupId":null})" },
        { Records::ToJson(SaveDeviceGroupRequest{ "Atelier", true, QList<QUuid>{ OtherId }, QList<QUuid>{} }),
          R"({"name":"Atelier","allTechnicians":true,"memberIds":["00112233-4455-6677-8899-aabbccddeeff"],"deviceIds":[],"preview":false})" },
        { Records::ToJson(SetDeviceAccessRequest{}), R"({"groupIds":null,"grantedUserIds":null,"preview":false})" },
        { Records::ToJson(SetDeviceAccessModeRequest{ true }), R"({"restricted":true,"preview":false})" },
        { Records::ToJson(FileOperationReport{ "delete", "C:\\Temp\\a.txt" }), R"({"kind":"delete","path":"C:\\Temp\\a.txt","target":null})" },
        { Records::ToJson(DiskInfoDto{ "C:", {}, "NTFS", 8'000'000'000'000, 5'000'000'000 }),
          R"({"name":"C:","label":null,"format":"NTFS","totalBytes":8000000000000,"freeBytes":5000000000})" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual.toStdString(), std::string(c.expected));
}

TEST(ActionRecords, TextFormsHideAddressesAndSecrets)
{
    // The same address sits directly in the server list and again inside the nested relay, so both
    // ways into the text are covered.
    RelayStatusDto relay{ "relay-1", true, 0, QList<QString>{ TurnUrl }, 0.5 };
    IceServersDto servers{ QList<QString>{ TurnUrl }, QList<RelayStatusDto>{ relay } };
    // Lists appear only as their type name and the envelope as ***, so neither shows its content.
    // Booleans are written True, and members without a value leave nothing after the equals sign,
    // as ReasonArgs does.
    struct Case {
        QString actual;
        QString expected;
    } cases[] = {
        { relay.ToString(), "RelayStatusDto { Host = relay-1, Online = True, ActiveAssistances = 0, Urls = List<String>, Fill = 0.5 }" },
        { servers.ToString(), "IceServersDto { Urls = List<String>, Relays = List<RelayStatusDto> }" },
        { SupplyElevationSecretRequest{ "c2VhbGVk" }.ToString(), "SupplyElevationSecretRequest { Envelope = *** }" },
        { RestartComputerResponse{ "refused", "Pas maintenant", "busy" }.ToString(),
          "RestartComputerResponse { Outcome = refused, Reason = Pas maintenant, ReasonCode = busy, ReasonArgs = , RefusalReason = Pas maintenant }" },
        { RecordingStartResponse{ OtherId, 5'000'000'000 }.ToString(),
          "RecordingStartResponse { RecordingId = 00112233-4455-6677-8899-aabbccddeeff, MaxBytes = 5000000000 }" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
        // The search is case-sensitive: the type name SupplyElevationSecretRequest holds "Secret"
        // with a capital and does not trip it.
        EXPECT_FALSE(c.actual.contains(QStringLiteral("secret")));
    }
}

TEST(ActionRecords, ReadCases)
{
    // Each check tests the parsed result before reaching into it, so a failed parse makes the case
    // false. The last row reads 4294967296, which is 2^32 and would wrap to 0 in 32 bits; the
    // whole parse has to fail instead.
    struct Case {
        const char* name;
        std::function<bool()> check;
    } cases[] = {
        { "refusal reason from a valid code, none without a reason",
          [] {
              // The computed refusal needs a reason text: with the code alone, as in the second
              // input, there is none.
              auto r = Records::FromJson<RestartComputerResponse>(R"({"outcome":"refused","reason":"Non","reasonCode":"agent_busy"})");
              auto none = Records::FromJson<RestartComputerResponse>(R"({"outcome":"refused","reason":null,"reasonCode":"agent_busy"})");
              return r && r->RefusalReason() && r->RefusalReason()->Code == "agent_busy" && r->RefusalReason()->Text == "Non" && none
                  && !none->RefusalReason();
          } },
        { "a member named after the computed one is ignored",
          [] {
              // Only the record's own reason members feed the computed value, so a JSON member of
              // that name has no effect.
              auto r = Records::FromJson<LockSessionResponse>(R"({"locked":true,"refusalReason":{"text":"x"}})");
              return r && r->Locked && !r->RefusalReason();
          } },
        { "relays empty versus null",
          [] {
              // Callers can tell a server without relays, an empty list, from one that sent no
              // list at all.
              auto empty = Records::FromJson<IceServersDto>(R"({"urls":[],"relays":[]})");
              auto null = Records::FromJson<IceServersDto>(R"({"relays":null})");
              return empty && empty->Relays && empty->Relays->isEmpty() && null && !null->Relays;
          } },
        { "relay fill and online may be null",
          [] {
              auto r = Records::FromJson<RelayStatusDto>(R"({"host":"h","online":null,"fill":null})");
              // The fill may arrive as a quoted number. Comparing Online with false also demands a
              // value, since an empty optional is not equal to false.
              auto f = Records::FromJson<RelayStatusDto>(R"({"online":false,"fill":"0.75"})");
              return r && !r->Online && !r->Fill && f && f->Online == false && f->Fill == 0.75;
          } },
        { "quoted 64-bit numbers",
          [] {
              // 6000000000 does not fit in 32 bits, so this covers the quoted form and the width
              // together.
              auto r = Records::FromJson<RecordingStartResponse>(R"({"recordingId":"00112233-4455-6677-8899-aabbccddeeff","maxBytes":"6000000000"})");
              return r && r->MaxBytes == 6'000'000'000 && r->RecordingId == OtherId;
          } },
        { "antivirus null versus empty, sizes above 32 bits",
          [] {
              // 68719476736 is 2^36 and would become 0 in 32 bits; 4294967297 is 2^32 + 1 and
              // would become 1.
              auto none = Records::FromJson<ComputerInfoDto>(R"({"antivirus":null,"memoryTotalBytes":68719476736,"uptimeSeconds":4294967297})");
              auto empty = Records::FromJson<ComputerInfoDto>(R"({"antivirus":[],"disks":[{"name":"C:","totalBytes":2199023255552}]})");
              return none && !none->Antivirus && none->MemoryTotalBytes == 68719476736 && none->UptimeSeconds == 4294967297 && empty
                  && empty->Antivirus && empty->Antivirus->isEmpty() && empty->Disks->at(0).TotalBytes == 2199023255552
                  && empty->Disks->at(0).Label.isNull();
          } },
        { "intake group absent or null",
          [] {
              // A missing intake group and an explicit null read the same, unlike the lists above,
              // where empty and null differ.
              auto absent = Records::FromJson<DeviceAccessStateDto>(R"({"restricted":true,"groups":[{"name":"G","memberIds":[]}]})");
              auto null = Records::FromJson<DeviceAccessStateDto>(R"({"intakeGroupId":null})");
              return absent && absent->Restricted && !absent->IntakeGroupId && absent->Groups->at(0).MemberIds->isEmpty() && null
                  && !null->IntakeGroupId;
          } },
        { "an integer of the wrong width fails",
          [] { return !Records::FromJson<DeviceAccessImpactDto>(R"({"accessesLost":4294967296})"); } },
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.check()) << c.name;
}

TEST(ActionRecords, Equality)
{
    ScreenAnswerResponse a{ OtherId, "v=0", true };
    // The inner parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the macro's arguments at their commas.
    EXPECT_TRUE(a == (ScreenAnswerResponse{ OtherId, "v=0", true }));
    EXPECT_FALSE(a == (ScreenAnswerResponse{ OtherId, "v=0", false }));
    // A missing fill differs from a fill of zero.
    EXPECT_FALSE((RelayStatusDto{ "h", {}, 0, {}, std::nullopt }) == (RelayStatusDto{ "h", {}, 0, {}, 0.0 }));
}
