/*
 * Runs the chat session's file side from end to end: a transfer engine over an in-memory channel,
 * a test peer as the customer, and an HTTP handler that records what the chat posts. Tests offer,
 * send, accept, refuse or cancel files, then check the rows, the refusals that went out on the
 * channel and the reports. The engine can be ahead of the rows, so Settled waits for both, and
 * Drain gives late events time to arrive before a test expects that nothing happened. Clipboard
 * copies made after consent get rows; copies into folders do not.
 */
#include "ChatSupport.h"

#include "client/Api/ApiClient.h"
#include "client/Auth/TokenManager.h"
#include "client/Http/HttpClient.h"
#include "client/ServerEndpoint.h"
#include "client/Storage/MemoryOnlyTokenStore.h"

#include "App/Ostrel.App/ViewModels/Chat/DestinationLabels.h"
#include "contracts/App/SupportApi.h"
#include "localization/CompositeFormat.h"
#include "localization/Plural.h"
#include "localization/ReceivedTexts.h"

#include "client/TraceCapture.h"
#include "filetransfer/EngineFixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <algorithm>

using namespace ChatTests;
using namespace std::chrono_literals;
using Ostrel::Client::Http::HttpRequest;
using Ostrel::Client::Http::HttpResponse;
using Ostrel::Contracts::Files::FileControl;
using Ostrel::Contracts::Texts::CodedText;
using Ostrel::Localization::CompositeFormatValues;
using Ostrel::Transport::FileTransferPtr;
using Ostrel::Transport::FileTransferState;

namespace {

// The server's end of the reports: keeps every request and answers each with
// the status set.
class ReportServer : public Ostrel::Client::Http::IHttpHandler {
public:
    // Answers without awaiting anything, so a report is complete as soon as the chat's side
    // resumes. Status and Body are read at each request, which lets a test change the answer
    // halfway.
    QCoro::Task<HttpResponse> SendAsync(HttpRequest request, Ostrel::CancellationToken) override
    {
        // The list takes its copy first, because the request is moved into the response further
        // down.
        Requests.append(request);
        HttpResponse response;
        response.StatusCode = Status;
        response.Headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/problem+json"));
        response.Body = Body;
        response.Request = std::move(request);
        co_return response;
    }

    QList<HttpRequest> Requests;
    // Success by default, with no body; the test of a failing report sets both this and Body.
    int Status = 204;
    QByteArray Body;
};

// Members are initialized in the order of declaration and each uses earlier ones: the client needs
// the handler, the token manager needs the client, and the API needs both. Reordering them would
// pass on empty pointers.
struct ReportApi {
    std::shared_ptr<ReportServer> handler = std::make_shared<ReportServer>();
    std::shared_ptr<Ostrel::Client::Http::HttpClient> http = std::make_shared<Ostrel::Client::Http::HttpClient>(
        handler, QUrl(QStringLiteral("https://api.test/")), Ostrel::Client::Http::HttpClientOptions {});
    std::shared_ptr<Ostrel::App::Core::Auth::TokenManager> tokens
        = std::make_shared<Ostrel::App::Core::Auth::TokenManager>(
            std::make_shared<Ostrel::App::Core::Auth::AuthClient>(http, &Ostrel::TimeSource::System()),
            std::make_shared<Ostrel::App::Core::Storage::MemoryOnlyTokenStore>(),
            Ostrel::Client::ServerEndpoint::Parse(QStringLiteral("https://api.test")), &Ostrel::TimeSource::System());
    Ostrel::Client::ApiClient api { http, tokens, &Ostrel::TimeSource::System() };
};

// The chat over the real engine on an in-memory channel, with the test
// agent's file side at the other end once a test asks for it. The engine
// raises its events on its own thread; the chat hears them through the
// UI-thread adapter.
class ChatFilesTest : public OstrelTest::EngineFixture {
protected:
    ChatFilesTest()
    {
        Ostrel::Localization::CurrentLanguage::Apply(&Ostrel::Localization::AppLanguage::English);
        // The last argument takes the place of opening a folder: it records the path, so tests can
        // count what would have been shown.
        chat = std::make_unique<ChatSessionViewModel>(server.api, RequestId, std::make_shared<MemoryHistory>(), nullptr,
            Me, [this](const QString& path) { opened.append(path); });
        // Starts the tests with the customer's program connected; otherwise the hint would be the
        // "not connected" text, whatever the files' state.
        chat->SetCanChat(true);
    }
    ~ChatFilesTest() override
    {
        // Reports on their way end, and the chat lets the engine go before
        // the fixture ends it.
        Drain();
        chat.reset();
    }

    // A file of the given size in the folder.
    static QString MakeFile(const QString& folder, const QString& name, qint64 size)
    {
        const QString path = folder + u'/' + name;
        OstrelTest::WriteFile(path, QByteArray(size, 'x'));
        return path;
    }

    // Finds a row by transfer id, as several rows can share a file name. The cast skips rows of
    // other kinds. Null means that the chat shows no such transfer; the row itself belongs to the
    // chat.
    ChatFileItemViewModel* Row(const QUuid& id) const
    {
        for (ChatItemViewModel* row : chat->Items()->Rows())
            if (auto* file = qobject_cast<ChatFileItemViewModel*>(row); file && file->Id() == id)
                return file;
        return nullptr;
    }
    // An id that the engine does not know also reads as Offered. Where Offered is the expected
    // result, the test first has to make sure that the transfer exists.
    FileTransferState StateOf(const QUuid& id) const
    {
        const FileTransferPtr transfer = m_engine->TryGetTransfer(id);
        return transfer ? transfer->State() : FileTransferState::Offered;
    }
    // Waits for the transfer's final state and, for a clipboard copy that
    // gets a row, for its row to show it.
    bool Settled(const QUuid& id, bool withRow = true)
    {
        // False means that the time ran out, so callers assert on it. The engine is asked first
        // and the row second, since the row hears of the end later.
        return OstrelTest::WaitUntil([&] {
            const FileTransferPtr transfer = m_engine->TryGetTransfer(id);
            if (!transfer || transfer->IsActive())
                return false;
            // A folder transfer has no row to wait for. A clipboard copy refused before consent
            // has none either, which the caller must say with withRow false, or the wait runs out.
            if (!withRow || transfer->Destination() != QLatin1String("clipboard"))
                return true;
            ChatFileItemViewModel* row = Row(id);
            return row && !row->IsActive();
        });
    }
    // Lets the queued engine events reach the chat.
    static void Drain()
    {
        // The condition is never met, so this lasts the full 200 ms and the false result is
        // ignored. It belongs before checks that something did not happen or happened just once.
        OstrelTest::WaitUntil([] { return false; }, 200ms);
    }

    // The transfer reports sent, as "direction name size".
    QStringList Reports() const
    {
        QStringList reports;
        for (const auto& request : server.handler->Requests) {
            // File operation records go to the same handler under another path and are not
            // transfer reports.
            if (request.Url.path() != Ostrel::Contracts::App::SupportApi::FileTransfersPath(RequestId))
                continue;
            const auto body = Ostrel::Contracts::Json::Parse(request.Body.value_or(QByteArray()));
            reports.append(QStringLiteral("%1 %2 %3")
                               .arg(QString::fromStdString((*body)["direction"].get<std::string>()),
                                   QString::fromStdString((*body)["fileName"].get<std::string>()))
                               .arg((*body)["size"].get<qint64>()));
        }
        return reports;
    }
    // Looks at what really left on the channel, not at the engine's state: no value means that no
    // refusal was sent for this id.
    std::optional<FileControl> RejectSentFor(const QUuid& id) const
    {
        for (const FileControl& control : m_channel->SentControls())
            if (control.Type == QLatin1String("reject") && control.Id == id)
                return control;
        return std::nullopt;
    }

    // The chat is built on server.api and its callback writes to opened. Members are destroyed in
    // reverse order, so both are declared before the chat to outlive it.
    ReportApi server;
    QStringList opened;
    std::unique_ptr<ChatSessionViewModel> chat;
};

TEST_F(ChatFilesTest, AnOfferForAnotherFolderIsRefusedAndGetsNoRow)
{
    // Consent makes no difference to an offer for another folder: both turns expect the same code.
    // The second turn also attaches the engine that is already attached.
    for (const bool consent : { false, true }) {
        SCOPED_TRACE(consent ? "after consent" : "before consent");
        chat->SetConsent(consent);
        chat->Attach(m_engine.get());
        MakeFile(m_peerDir.path(), QStringLiteral("report.pdf"), 1000);
        const QUuid id = Peer().OfferFile(QStringLiteral("/report.pdf"), QStringLiteral("downloads"));
        // The destination is "downloads", so this waits for the engine alone and no row is needed.
        ASSERT_TRUE(Settled(id));
        EXPECT_EQ(StateOf(id), FileTransferState::Rejected);
        const auto reject = RejectSentFor(id);
        ASSERT_TRUE(reject && reject->Reason);
        EXPECT_EQ(reject->Reason->Code, QStringLiteral("file_refused_by_technician"));
        // The text goes out in French although this chat runs in English. The code beside it lets
        // the receiver show its own language.
        EXPECT_EQ(reject->Reason->Text, QStringLiteral("Refusé par le technicien."));
        Drain();
        EXPECT_TRUE(chat->IsEmpty());
        EXPECT_TRUE(Reports().isEmpty());
    }
}

TEST_F(ChatFilesTest, AClipboardCopyBeforeConsentIsRefusedAndStaysIgnoredAfterwards)
{
    chat->Attach(m_engine.get());
    MakeFile(m_peerDir.path(), QStringLiteral("copy.txt"), 100);
    const QUuid early = Peer().OfferFile(QStringLiteral("/copy.txt"), QStringLiteral("clipboard"));
    // Called with false because a copy refused before consent gets no row.
    ASSERT_TRUE(Settled(early, false));
    EXPECT_EQ(StateOf(early), FileTransferState::Rejected);
    const auto reject = RejectSentFor(early);
    ASSERT_TRUE(reject && reject->Reason);
    // Not the code of the folder refusal: this one tells the customer's side that files become
    // possible later, after consent.
    EXPECT_EQ(reject->Reason->Code, QStringLiteral("files_after_consent"));
    EXPECT_EQ(reject->Reason->Text, QStringLiteral("Les fichiers s'échangent une fois la prise en main acceptée."));
    Drain();
    EXPECT_TRUE(chat->IsEmpty());

    // After consent the refused one stays away, also when the engine's
    // transfers are looked at again; a new copy gets its row.
    chat->SetConsent(true);
    // Attaching again makes the chat go through the transfers that the engine already holds, where
    // the refused copy could come back as a row.
    chat->Detach(m_engine.get());
    chat->Attach(m_engine.get());
    EXPECT_TRUE(chat->IsEmpty());
    // The same file under a new id. The refusal is tied to the id and not to the name, so this one
    // is shown.
    const QUuid later = Peer().OfferFile(QStringLiteral("/copy.txt"), QStringLiteral("clipboard"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Row(later) != nullptr; }));
    EXPECT_EQ(Rows(*chat), QStringList { "file:copy.txt" });
    EXPECT_EQ(Row(later)->StateLabel(), QStringLiteral("The customer is sending you this file."));
    EXPECT_EQ(StateOf(later), FileTransferState::Offered); // the viewer's to answer
    EXPECT_FALSE(RejectSentFor(later));
}

TEST_F(ChatFilesTest, OutgoingRowsFollowTheirTransferToTheCustomer)
{
    chat->SetConsent(true);
    chat->Attach(m_engine.get());
    const QString path = MakeFile(m_dir.path(), QStringLiteral("notes.txt"), 50000);

    // Offered: no peer has answered yet.
    const QUuid offered = QUuid::createUuid();
    // Nothing has called Peer() yet, so there is no other end to answer and the transfer stays
    // Offered while the row is checked.
    m_engine->Send(path, QStringLiteral("clipboard"), std::nullopt, offered, false);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Row(offered) != nullptr; }));
    ChatFileItemViewModel* row = Row(offered);
    EXPECT_TRUE(row->IsMine());
    EXPECT_EQ(row->Name(), QStringLiteral("notes.txt"));
    EXPECT_EQ(row->SizeLabel(), Ostrel::Localization::FileSize::Format(50000));
    EXPECT_EQ(row->StateLabel(), QStringLiteral("Sending to “Clipboard” on the customer's computer…"));
    EXPECT_TRUE(row->IsActive());
    EXPECT_TRUE(row->CanCancel());
    EXPECT_FALSE(row->CanOpen());
    // The engine was given a path for this file, but the row keeps it back because the file is
    // ours.
    EXPECT_EQ(row->LocalPath(), std::nullopt);
    EXPECT_EQ(chat->Items()->data(chat->Items()->index(0), chat->Items()->RoleOf("kind")).toString(), "file");

    // Canceled through the command.
    QSignalSpy stateLine(row, &ChatFileItemViewModel::StateLabelChanged);
    // The command gets the row as a plain QObject pointer in a variant, so the chat has to find
    // out itself whether it is a file row.
    chat->CancelFileCommand()->Execute(QVariant::fromValue<QObject*>(row));
    ASSERT_TRUE(Settled(offered));
    // The pointer from before the cancel is still used here: the chat updates the row in place and
    // does not replace it.
    EXPECT_EQ(row->StateLabel(), QStringLiteral("Canceled."));
    EXPECT_TRUE(row->IsFailed());
    EXPECT_FALSE(row->CanCancel());
    // At least one, since the number of updates on the way to the final state is not fixed.
    EXPECT_GE(stateLine.count(), 1);

    // Completed, then saved under another name next to the first.
    Peer();
    const QUuid sent = QUuid::createUuid();
    m_engine->Send(path, QStringLiteral("clipboard"), std::nullopt, sent, false);
    ASSERT_TRUE(Settled(sent));
    ASSERT_EQ(StateOf(sent), FileTransferState::Completed);
    EXPECT_EQ(Row(sent)->StateLabel(), QStringLiteral("Saved to “Clipboard” on the customer's computer"));
    EXPECT_DOUBLE_EQ(Row(sent)->Progress(), 100);
    const QUuid again = QUuid::createUuid();
    m_engine->Send(path, QStringLiteral("clipboard"), std::nullopt, again, false);
    ASSERT_TRUE(Settled(again));
    // The peer's folder already holds notes.txt from the first copy, so the second is saved as
    // "notes (1).txt". That differs from the name sent, so the line adds it.
    EXPECT_EQ(
        Row(again)->StateLabel(), QStringLiteral("Saved to “Clipboard” on the customer's computer as “notes (1).txt”"));
    EXPECT_TRUE(Row(again)->IsCompleted());
    EXPECT_FALSE(Row(again)->CanOpen()); // nothing of ours to show

    // Transferring: the customer's side stops reading.
    Ostrel::TestAgent::FileSide::Faults hold;
    // Holding the reads stops the transfer partway, which gives the test time to look at a state
    // that would otherwise pass quickly.
    hold.HoldReads = true;
    Peer().SetFaults(hold);
    const QUuid moving = QUuid::createUuid();
    m_engine->Send(MakeFile(m_dir.path(), QStringLiteral("big.bin"), 1 << 20), QStringLiteral("clipboard"),
        std::nullopt, moving, false);
    ASSERT_TRUE(
        OstrelTest::WaitUntil([&] { return Row(moving) && Row(moving)->StateLabel().startsWith("Sending: "); }));
    // After the wait the state must still be Transferring, which shows that the transfer is really
    // held and was not just caught in passing.
    Drain();
    EXPECT_EQ(StateOf(moving), FileTransferState::Transferring);
    EXPECT_LT(Row(moving)->Progress(), 100);
    // How much goes out before the peer stops is not fixed, so the expected line is built from the
    // row's own progress, rounded to a whole number: 68.65 would read 69%.
    EXPECT_EQ(Row(moving)->StateLabel(),
        *CompositeFormatValues(QStringLiteral("Sending: {0:0}%"), { Row(moving)->Progress() }));
    EXPECT_TRUE(Row(moving)->CanCancel());
    // The peer has to read again before the wait below, or the transfer would stay active until
    // the time runs out.
    Peer().SetFaults({});
    ASSERT_TRUE(Settled(moving));
    EXPECT_EQ(StateOf(moving), FileTransferState::Completed);

    // Failed: the customer's side drops the data and refuses the end.
    Ostrel::TestAgent::FileSide::Faults stall;
    stall.StallReading = true;
    Peer().SetFaults(stall);
    const QUuid failed = QUuid::createUuid();
    m_engine->Send(path, QStringLiteral("clipboard"), std::nullopt, failed, false);
    ASSERT_TRUE(Settled(failed));
    ASSERT_EQ(StateOf(failed), FileTransferState::Failed);
    const auto error = m_engine->TryGetTransfer(failed)->Error();
    ASSERT_TRUE(error);
    // The expected text comes from the engine's own error, so the test does not depend on which
    // code the engine picks.
    EXPECT_EQ(
        Row(failed)->StateLabel(), QStringLiteral("Failed: ") + Ostrel::Localization::ReceivedTexts::Render(*error));
    EXPECT_TRUE(Row(failed)->IsFailed());
    Peer().SetFaults({});

    // Rejected: the customer's side cannot write the file.
    ASSERT_TRUE(QDir(m_peerDir.path()).removeRecursively());
    // The peer's folder is gone from here on, so this case comes after the ones that need to save
    // a file there.
    const QUuid refused = QUuid::createUuid();
    m_engine->Send(path, QStringLiteral("clipboard"), std::nullopt, refused, false);
    ASSERT_TRUE(Settled(refused));
    ASSERT_EQ(StateOf(refused), FileTransferState::Rejected);
    const auto reason = m_engine->TryGetTransfer(refused)->Error();
    ASSERT_TRUE(reason);
    EXPECT_EQ(Row(refused)->StateLabel(),
        QStringLiteral("Declined: ") + Ostrel::Localization::ReceivedTexts::Render(*reason));

    // Each completed copy was reported once, nothing else.
    Drain();
    // Three of the six transfers completed. The second copy is reported as notes.txt, the name
    // sent, and not as "notes (1).txt", the name it was saved under.
    EXPECT_EQ(Reports(),
        (QStringList { "to_client notes.txt 50000", "to_client notes.txt 50000", "to_client big.bin 1048576" }));
    // Canceled, failed and refused transfers keep their rows beside the three completed ones.
    EXPECT_EQ(Rows(*chat).size(), 6);
}

TEST_F(ChatFilesTest, IncomingRowsShowTheCustomersCopyUntilItIsSaved)
{
    chat->SetConsent(true);
    chat->Attach(m_engine.get());
    MakeFile(m_peerDir.path(), QStringLiteral("shot.png"), 70000);
    MakeFile(m_peerDir.path(), QStringLiteral("empty.txt"), 0);

    // Accepted by the test, as the viewer's clipboard exchange would.
    const QUuid taken = Peer().OfferFile(QStringLiteral("/shot.png"), QStringLiteral("clipboard"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Row(taken) != nullptr; }));
    EXPECT_FALSE(Row(taken)->IsMine());
    EXPECT_EQ(Row(taken)->StateLabel(), QStringLiteral("The customer is sending you this file."));
    const QString target = m_dir.filePath(QStringLiteral("shot.png"));
    // After consent the chat leaves a clipboard offer unanswered, so without this call the
    // transfer would stay Offered.
    m_engine->Accept(taken, target, false);
    ASSERT_TRUE(Settled(taken));
    ASSERT_EQ(StateOf(taken), FileTransferState::Completed);
    ChatFileItemViewModel* row = Row(taken);
    // Compared with the engine's path and not with the target asked for, as the engine has the
    // last word on where the file is.
    EXPECT_EQ(row->LocalPath(), std::optional<QString>(m_engine->TryGetTransfer(taken)->LocalPath()));
    EXPECT_EQ(row->StateLabel(), QStringLiteral("Saved: ") + *row->LocalPath());
    EXPECT_TRUE(row->CanOpen());
    EXPECT_FALSE(row->CanCancel());
    EXPECT_DOUBLE_EQ(row->Progress(), 100);

    // Nothing done yet, nothing to send: 100 % at once.
    const QUuid empty = Peer().OfferFile(QStringLiteral("/empty.txt"), QStringLiteral("clipboard"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Row(empty) != nullptr; }));
    EXPECT_DOUBLE_EQ(Row(empty)->Progress(), 100);
    // Full progress does not mean finished: the offer of an empty file still waits for an answer
    // at 100.
    EXPECT_TRUE(Row(empty)->IsActive());

    // Refused by this side with a reason of its own.
    m_engine->Reject(empty, CodedText(QString(), QStringLiteral("Presse-papiers non partagé.")));
    ASSERT_TRUE(Settled(empty));
    EXPECT_EQ(Row(empty)->StateLabel(), QStringLiteral("Declined: Presse-papiers non partagé."));

    // Canceled while offered, and failed when the link closes.
    const QUuid canceled = Peer().OfferFile(QStringLiteral("/shot.png"), QStringLiteral("clipboard"));
    // The same file offered twice gives two transfers with rows of their own, so each can end
    // differently.
    const QUuid cut = Peer().OfferFile(QStringLiteral("/shot.png"), QStringLiteral("clipboard"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Row(canceled) && Row(cut); }));
    chat->CancelFile(Row(canceled));
    // The cancel has to be final before the engine closes, because closing ends what is still
    // active as failed.
    ASSERT_TRUE(Settled(canceled));
    EXPECT_EQ(Row(canceled)->StateLabel(), QStringLiteral("Canceled."));
    m_engine->Close(CodedText(QStringLiteral("file_link_lost"), QStringLiteral("La liaison a été perdue.")));
    ASSERT_TRUE(Settled(cut));
    const auto error = m_engine->TryGetTransfer(cut)->Error();
    ASSERT_TRUE(error);
    EXPECT_EQ(Row(cut)->StateLabel(), QStringLiteral("Failed: ") + Ostrel::Localization::ReceivedTexts::Render(*error));

    Drain();
    // Of the four offers just one completed, and just that one is reported. The direction is told
    // from the customer's side.
    EXPECT_EQ(Reports(), QStringList { "from_client shot.png 70000" });
}

TEST_F(ChatFilesTest, FinishedTransfersAreReportedOnceForTheChatsLife)
{
    chat->SetConsent(true);
    chat->Attach(m_engine.get());
    Peer();
    const QString path = MakeFile(m_dir.path(), QStringLiteral("tool.exe"), 3000);
    const QUuid copy = QUuid::createUuid();
    m_engine->Send(path, QStringLiteral("clipboard"), std::nullopt, copy, false);
    // The file commander's copy into a folder: no row, one report.
    const QUuid commander = QUuid::createUuid();
    // A folder in place of a destination word: the chat gives it no row but reports it like any
    // other completed transfer.
    m_engine->Send(
        MakeFile(m_dir.path(), QStringLiteral("setup.msi"), 4000), std::nullopt, QStringLiteral("/"), commander, true);
    ASSERT_TRUE(Settled(copy));
    ASSERT_TRUE(Settled(commander));
    ASSERT_EQ(StateOf(commander), FileTransferState::Completed);
    Drain();
    EXPECT_EQ(Rows(*chat), QStringList { "file:tool.exe" });
    QStringList reports = Reports();
    // The two transfers run side by side and may finish in either order, so the reports are sorted
    // before they are compared.
    reports.sort();
    EXPECT_EQ(reports, (QStringList { "to_client setup.msi 4000", "to_client tool.exe 3000" }));

    // The same engine again, twice.
    chat->Detach(m_engine.get());
    // One attach after a detach and one on top of it. Both times the engine still holds the
    // finished transfers, and they must bring neither a second report nor a second row.
    chat->Attach(m_engine.get());
    chat->Attach(m_engine.get());
    Drain();
    EXPECT_EQ(Reports().size(), 2);
    EXPECT_EQ(Rows(*chat), QStringList { "file:tool.exe" });

    // A failed report is only traced.
    server.handler->Status = 409;
    server.handler->Body = R"({"code":"not_recorded"})";
    // Capturing starts before the send, so the trace line cannot slip by.
    TraceCapture trace;
    const QUuid more = QUuid::createUuid();
    m_engine->Send(path, QStringLiteral("clipboard"), std::nullopt, more, false);
    ASSERT_TRUE(Settled(more));
    const auto reportTraced = [&] {
        const QStringList lines = trace.Lines();
        return std::count_if(lines.begin(), lines.end(),
            [](const QString& line) { return line.startsWith(QStringLiteral("Échange de fichier non déclaré : ")); });
    };
    // First waits for the line to appear, then drains and counts again: a report that was tried a
    // second time would show as 2.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return reportTraced() > 0; })) << trace.Lines().join(u'\n').toStdString();
    Drain();
    EXPECT_EQ(reportTraced(), 1);
    // The file did reach the customer, so a report that the server turns down leaves the row
    // completed.
    EXPECT_TRUE(Row(more)->IsCompleted());
}

// The hint looks at the link first, then at a guest, then at consent, and last at the engine. The
// files' reason follows the same order but leaves out the link: "no link, guest" gives the "not
// connected" hint and the guest reason.
TEST_F(ChatFilesTest, TheHintAndTheFilesReasonFollowLinkConsentEngineAndGuest)
{
    struct Case {
        const char* name;
        bool canChat;
        std::optional<QString> guest;
        bool consent;
        bool attached;
        QString hint;
        QString reason;
    };
    const QString notConnected
        = QStringLiteral("The customer's support program is not connected: your messages cannot reach them.");
    // The guest's name holds "{0}" on purpose. It has to come out unchanged, which fails if the
    // finished sentence is run through formatting once more.
    const QString guest = QStringLiteral("Files and voice stay with Marc {0}.");
    const QString ready = QStringLiteral("Files: use the Files button.");
    const QString pending = QStringLiteral("Establishing the file link with the customer's computer…");
    const QString afterConsent
        = QStringLiteral("Files can be exchanged once the customer has accepted remote control.");
    // The reason has no text for "ready": with consent and an engine it still gives the pending
    // sentence, so it has a meaning just while CanSendFiles() is false.
    const Case cases[] = {
        { "no link", false, std::nullopt, true, true, notConnected, pending },
        { "no link, guest", false, QStringLiteral("Marc {0}"), true, false, notConnected, guest },
        { "guest", true, QStringLiteral("Marc {0}"), true, false, guest, guest },
        { "ready", true, std::nullopt, true, true, ready, pending },
        { "link pending", true, std::nullopt, true, false, pending, pending },
        { "engine, no consent", true, std::nullopt, false, true, afterConsent, afterConsent },
        { "nothing yet", true, std::nullopt, false, false, afterConsent, afterConsent },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case, so nothing set for one case leaks into the next. The
        // fixture's own chat stays unattached here and cannot answer for the engine.
        ChatSessionViewModel fresh(server.api, RequestId, std::make_shared<MemoryHistory>(), nullptr, Me);
        fresh.SetCanChat(c.canChat);
        fresh.SetConsent(c.consent);
        if (c.attached)
            fresh.Attach(m_engine.get());
        // No case has both a guest and an engine; a guest arriving while the engine is attached is
        // tested separately below.
        fresh.SetGuest(c.guest);
        EXPECT_EQ(fresh.Hint(), c.hint);
        EXPECT_EQ(fresh.FilesUnavailableReason(), c.reason);
        EXPECT_EQ(fresh.CanSendFiles(), c.consent && c.attached && !c.guest);
        EXPECT_EQ(fresh.FileEngine(), c.consent && c.attached && !c.guest ? m_engine.get() : nullptr);
    }
}

TEST_F(ChatFilesTest, AGuestLetsTheEngineGo)
{
    QSignalSpy filesChanged(chat.get(), &ChatSessionViewModel::FilesChanged);
    QSignalSpy hint(chat.get(), &ChatSessionViewModel::HintChanged);
    chat->SetConsent(true);
    chat->Attach(m_engine.get());
    EXPECT_TRUE(chat->CanSendFiles());
    EXPECT_EQ(chat->FileEngine(), m_engine.get());
    // One change for the consent and one for the engine, although sending becomes possible with
    // the second alone.
    EXPECT_EQ(filesChanged.count(), 2);

    // No Detach() is called: setting a guest is enough to make the chat drop its engine and stop
    // listening to it.
    chat->SetGuest(QStringLiteral("Marc"));
    EXPECT_EQ(chat->GuestHost(), std::optional<QString>(QStringLiteral("Marc")));
    EXPECT_FALSE(chat->CanSendFiles());
    EXPECT_EQ(chat->FileEngine(), nullptr);
    EXPECT_EQ(chat->Hint(), QStringLiteral("Files and voice stay with Marc."));
    EXPECT_EQ(chat->FilesUnavailableReason(), QStringLiteral("Files and voice stay with Marc."));
    EXPECT_GE(filesChanged.count(), 3);
    EXPECT_GE(hint.count(), 3);

    // The engine's offers reach the chat no more.
    MakeFile(m_peerDir.path(), QStringLiteral("copy.txt"), 10);
    // An attached chat refuses an offer for "downloads" at once, so an offer that stays open shows
    // that the chat no longer hears the engine.
    const QUuid id = Peer().OfferFile(QStringLiteral("/copy.txt"), QStringLiteral("downloads"));
    // StateOf() gives Offered for an unknown id too, so the offer must have arrived before that
    // state proves anything.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return m_engine->TryGetTransfer(id) != nullptr; }));
    Drain();
    EXPECT_EQ(StateOf(id), FileTransferState::Offered);
    EXPECT_TRUE(chat->IsEmpty());

    // Another engine or none detaches nothing; the same name changes nothing.
    const int changes = filesChanged.count();
    chat->SetGuest(QStringLiteral("Marc"));
    // Detaching null is accepted and does nothing, unlike attaching null, which is an argument
    // error.
    chat->Detach(nullptr);
    EXPECT_EQ(filesChanged.count(), changes);
}

TEST_F(ChatFilesTest, OpenFolderShowsOnlyAReceivedFileThatIsStillARegularFile)
{
    chat->SetConsent(true);
    chat->Attach(m_engine.get());
    MakeFile(m_peerDir.path(), QStringLiteral("a.txt"), 10);
    const QUuid id = Peer().OfferFile(QStringLiteral("/a.txt"), QStringLiteral("clipboard"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Row(id) != nullptr; }));
    m_engine->Accept(id, m_dir.filePath(QStringLiteral("a.txt")), false);
    ASSERT_TRUE(Settled(id));
    ChatFileItemViewModel* row = Row(id);
    ASSERT_TRUE(row->CanOpen());
    // Kept apart from the row because the test puts other things at this very path.
    const QString saved = *row->LocalPath();

    chat->OpenFolderCommand()->Execute(QVariant::fromValue<QObject*>(row));
    EXPECT_EQ(opened, QStringList { saved });

    // Gone, a folder or a link in its place: nothing is opened.
    ASSERT_TRUE(QFile::remove(saved));
    // The row still says that it can be opened; what lies at the path is looked up on disk at the
    // moment of the call.
    chat->OpenFolder(row);
    ASSERT_TRUE(QDir().mkdir(saved));
    chat->OpenFolder(row);
    // The folder has to go first, because a link cannot be created over an existing entry.
    ASSERT_TRUE(QDir().rmdir(saved));
    ASSERT_TRUE(QFile::link(MakeFile(m_dir.path(), QStringLiteral("other.txt"), 1), saved));
    chat->OpenFolder(row);
    // Not a file row, or no row.
    chat->OpenFolderCommand()->Execute(QVariant::fromValue<QObject*>(chat.get()));
    chat->OpenFolder(nullptr);
    // One count covers the five calls since the first: it stays at 1 if none of them opened
    // anything.
    EXPECT_EQ(opened.size(), 1);

    // A sent file has no local path to show.
    Peer();
    const QUuid sent = QUuid::createUuid();
    m_engine->Send(
        MakeFile(m_dir.path(), QStringLiteral("b.txt"), 10), QStringLiteral("clipboard"), std::nullopt, sent, false);
    ASSERT_TRUE(Settled(sent));
    // The source file is still on this disk, but the row of a sent file gives no path, so there is
    // nothing to open.
    chat->OpenFolder(Row(sent));
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(ChatFilesTest, CancelWithoutAnEngineDoesNothing)
{
    chat->SetConsent(true);
    chat->Attach(m_engine.get());
    const QUuid id = QUuid::createUuid();
    // Without Peer() there is no one to answer, so the transfer is still Offered when the cancel
    // is tried.
    m_engine->Send(
        MakeFile(m_dir.path(), QStringLiteral("c.txt"), 10), QStringLiteral("clipboard"), std::nullopt, id, false);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Row(id) != nullptr; }));
    chat->Detach(m_engine.get());
    EXPECT_FALSE(chat->CanSendFiles());
    // The row outlives the detach and can still be handed to the command, but the chat has no
    // engine left to pass the cancel to. The engine keeps the transfer open.
    chat->CancelFileCommand()->Execute(QVariant::fromValue<QObject*>(Row(id)));
    Drain();
    EXPECT_EQ(StateOf(id), FileTransferState::Offered);
    // The row keeps its last state.
    EXPECT_EQ(Row(id)->StateLabel(), QStringLiteral("Sending to “Clipboard” on the customer's computer…"));
    // The engine is required when attaching; the error names the argument that was null.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { chat->Attach(nullptr); }), QStringLiteral("engine"));
}

TEST_F(ChatFilesTest, ReportFileOperationPassesTheRecordOnWithTheRequest)
{
    Ostrel::Contracts::App::FileOperationReport report;
    report.Kind = QStringLiteral("rename");
    report.Path = QStringLiteral("C:\\a.txt");
    report.Target = QStringLiteral("b.txt");
    // Run comes back once the task is finished, so the request can be checked right away, without
    // waiting or draining.
    OstrelTest::Run(chat->ReportFileOperationAsync(report));
    ASSERT_EQ(server.handler->Requests.size(), 1);
    const auto& request = server.handler->Requests[0];
    EXPECT_EQ(request.Url.path(), Ostrel::Contracts::App::SupportApi::FileOperationsPath(RequestId));
    // Compared with the record's own JSON byte for byte, so the chat must add nothing, drop
    // nothing and leave the order of the fields alone.
    EXPECT_EQ(request.Body, std::optional<QByteArray>(Ostrel::Contracts::Records::ToJson(report)));
}

} // namespace
