#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Ostrel::TestAgent {

// The customer's side of the "files" channel, serving one folder: it answers
// hello, browse, walk and fetch, takes offered files into the folder and runs
// the four file operations. Paths on the wire are "/"-separated below the
// folder ("/" is the folder itself); one that leaves the folder is rejected.
// It works over any byte channel: frames go out through the send function and
// come in through OnMessage, on any thread.
class FileSide {
public:
    using SendFunction = std::function<bool(const QByteArray& frame)>;
    // Bytes waiting in the channel's send queue; streaming holds back above a limit.
    using BufferedFunction = std::function<int()>;

    struct Faults {
        qint64 DropAfterBytes = -1; // cut the link after this many bytes of a fetch
        bool CorruptHash = false;   // "end" carries a wrong SHA-256
        bool StallReading = false;  // offered files are accepted but their data ignored
        // The channel's reads stop: the data handler waits until this is cleared
        // (or Stop), so the library's event thread that calls it waits too and
        // nothing more is read or acknowledged; the sender's queue fills.
        bool HoldReads = false;

        // Answers to hello, browse, walk and the four operations: the first
        // PromptAnswers go at once, later ones after AnswerDelay (from a
        // thread of their own, so that the console's side of the channel runs on).
        std::chrono::milliseconds AnswerDelay { 0 };
        int PromptAnswers = 0;
        // Listing pages at or past this offset break the paging rules:
        // RepeatedNext names the page's own offset as the next one,
        // EmptyWithNext brings no entries but names a next page.
        enum class Paging { Regular, RepeatedNext, EmptyWithNext };
        Paging PageFault = Paging::Regular;
        qint64 PageFaultFrom = 0;
        // Page size of browse and walk; 0 is the protocol's largest.
        int PageEntries = 0;
        // A delete that is not permanent answers "trash_unavailable" and keeps the entry.
        bool TrashUnavailable = false;
        // The hello answer leaves out bit 0: no file system is served.
        bool NoFolders = false;
        // A walk answers these made-up entries instead of the folder's:
        // "../x", "/abs", "a\\b", and "d/f.txt" before its folder "d".
        bool HostileWalk = false;
        // Browse and walk pages never end: each brings made-up files and names a next page.
        bool EndlessPages = false;
    };

    FileSide(QString folder, SendFunction send, BufferedFunction buffered = {});
    ~FileSide();

    void OnMessage(const QByteArray& frame);
    // Ends the streams and takes no new ones; the channel may go after this.
    void Stop();
    void SetFaults(const Faults& faults);
    // Called when the fault hook cuts the link.
    std::function<void()> OnDrop;

    // Offers a file of the folder to the console (destination "clipboard" or a
    // save folder name); returns the transfer id.
    QUuid OfferFile(const QString& path, const QString& destination, QUuid id = {});
    // A request of the agent's own ("fetch", "browse", "walk", "delete", ...) with
    // its path or folder, for checking that the console refuses it; returns its id.
    QUuid SendRequest(const QString& type, const QString& path);

    // The control messages received, as "type" strings, in order.
    QStringList Received() const;
    // Files taken into the folder: their saved names.
    QStringList Saved() const;
    // The local path an offer of the console was saved at; empty until then.
    QString SavedPath(const QUuid& id) const;
    // The offsets of the console's "accept" answers to this side's offers, in order.
    QList<qint64> AcceptedOffsets() const;

private:
    struct Incoming;
    struct Outgoing;

    void OnControl(const QByteArray& frame);
    void OnData(const QUuid& id, QByteArrayView payload);
    bool SendControl(const QByteArray& frame);
    // An answer to a request, held back as the faults say.
    void Answer(const QByteArray& frame);
    // The local path of a wire path, or empty when it leaves the folder.
    QString Resolve(const QString& path) const;
    QString WirePath(const QString& local) const;
    void Stream(std::shared_ptr<Outgoing> outgoing, qint64 offset);

    const QString m_root;
    SendFunction m_send;
    BufferedFunction m_buffered;
    mutable std::mutex m_mutex;
    Faults m_faults;
    QHash<QUuid, std::shared_ptr<Incoming>> m_incoming;
    QHash<QUuid, std::shared_ptr<Outgoing>> m_outgoing;
    QStringList m_received;
    QStringList m_saved;
    QHash<QUuid, QString> m_savedPaths;
    QList<qint64> m_acceptedOffsets;
    std::condition_variable m_holdReleased;
    std::vector<std::thread> m_streams;
    std::atomic<bool> m_stopping { false };
    int m_answers = 0;
};

} // namespace Ostrel::TestAgent
