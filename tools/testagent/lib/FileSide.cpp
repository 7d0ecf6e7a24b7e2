#include "FileSide.h"

#include "contracts/Files/FileTransferProtocol.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <mutex>

namespace Ostrel::TestAgent {

using Contracts::Files::FileControl;
using Contracts::Files::FileTransferProtocol;
using Contracts::Files::FolderEntry;
using Contracts::Texts::CodedText;

namespace {

constexpr int Capabilities = 7;
constexpr int MaxBuffered = 4 * 1024 * 1024;

FileControl Message(const QString& type, const QUuid& id)
{
    FileControl control;
    control.Type = type;
    control.Id = id;
    return control;
}

FileControl Refusal(const QString& type, const QUuid& id, const QString& code, const QString& text)
{
    FileControl control = Message(type, id);
    control.Reason = CodedText(code, text);
    return control;
}

QByteArray FileHash(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return hash.result().toHex();
}

bool IsPlainName(const QString& name)
{
    return !name.isEmpty() && name.size() <= 255 && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

} // namespace

struct FileSide::Incoming {
    QUuid Id;
    QString Target;
    QFile Part;
    qint64 Size = 0;
    qint64 Received = 0;
    bool Overwrite = false;
};

struct FileSide::Outgoing {
    QUuid Id;
    QString Path;
    std::atomic<bool> Stopped { false };
};

FileSide::FileSide(QString folder, SendFunction send, BufferedFunction buffered)
    : m_root(QDir(folder).canonicalPath())
    , m_send(std::move(send))
    , m_buffered(std::move(buffered))
{
}

FileSide::~FileSide()
{
    Stop();
}

void FileSide::Stop()
{
    m_stopping = true;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& outgoing : std::as_const(m_outgoing))
            outgoing->Stopped = true;
    }
    m_holdReleased.notify_all();
    std::vector<std::thread> streams;
    {
        std::lock_guard lock(m_mutex);
        streams.swap(m_streams);
    }
    for (std::thread& stream : streams)
        if (stream.joinable())
            stream.join();
}

void FileSide::SetFaults(const Faults& faults)
{
    {
        std::lock_guard lock(m_mutex);
        m_faults = faults;
    }
    m_holdReleased.notify_all();
}

QStringList FileSide::Received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

QStringList FileSide::Saved() const
{
    std::lock_guard lock(m_mutex);
    return m_saved;
}

QString FileSide::SavedPath(const QUuid& id) const
{
    std::lock_guard lock(m_mutex);
    return m_savedPaths.value(id);
}

QList<qint64> FileSide::AcceptedOffsets() const
{
    std::lock_guard lock(m_mutex);
    return m_acceptedOffsets;
}

bool FileSide::SendControl(const QByteArray& frame)
{
    return m_send && m_send(frame);
}

void FileSide::Answer(const QByteArray& frame)
{
    std::unique_lock lock(m_mutex);
    const bool prompt = m_answers++ < m_faults.PromptAnswers || m_faults.AnswerDelay <= std::chrono::milliseconds::zero();
    if (prompt || m_stopping) {
        lock.unlock();
        SendControl(frame);
        return;
    }
    m_streams.emplace_back([this, frame, delay = m_faults.AnswerDelay] {
        {
            std::unique_lock wait(m_mutex);
            if (m_holdReleased.wait_for(wait, delay, [this] { return m_stopping.load(); }))
                return;
        }
        SendControl(frame);
    });
}

QString FileSide::Resolve(const QString& path) const
{
    if (m_root.isEmpty() || path.contains(QChar(0)))
        return {};
    QString relative = path;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString joined = QDir::cleanPath(m_root + QLatin1Char('/') + relative);
    if (joined != m_root && !joined.startsWith(m_root + QLatin1Char('/')))
        return {};
    // A link inside the folder may still point out of it.
    const QFileInfo info(joined);
    if (info.exists()) {
        const QString real = info.canonicalFilePath();
        if (real != m_root && !real.startsWith(m_root + QLatin1Char('/')))
            return {};
    }
    return joined;
}

QString FileSide::WirePath(const QString& local) const
{
    const QString relative = local.mid(m_root.size());
    return relative.isEmpty() ? QStringLiteral("/") : relative;
}

void FileSide::OnMessage(const QByteArray& frame)
{
    if (frame.isEmpty())
        return;
    if (frame[0] == FileTransferProtocol::DataMarker) {
        QUuid id;
        QByteArrayView payload;
        if (FileTransferProtocol::TryParseData(frame, id, payload))
            OnData(id, payload);
        return;
    }
    OnControl(frame);
}

void FileSide::OnControl(const QByteArray& frame)
{
    FileControl control;
    try {
        if (!FileTransferProtocol::TryParseControl(frame, control))
            return;
    } catch (...) {
        return; // a member of the wrong type: a refused frame
    }
    {
        std::lock_guard lock(m_mutex);
        m_received.append(control.Type);
    }
    const QString& type = control.Type;
    const auto outside = [&] {
        Answer(FileTransferProtocol::Format(Refusal(QStringLiteral("reject"), control.Id, QStringLiteral("path_refused"),
            QStringLiteral("Ce chemin est hors du dossier partagé."))));
    };

    if (type == QLatin1String("hello")) {
        FileControl hello = Message(type, control.Id);
        Faults faults;
        {
            std::lock_guard lock(m_mutex);
            faults = m_faults;
        }
        hello.Capabilities = faults.NoFolders ? Capabilities & ~1 : Capabilities;
        Answer(FileTransferProtocol::Format(hello));
        return;
    }
    if (type == QLatin1String("browse") || type == QLatin1String("walk") || type == QLatin1String("list")) {
        const QString folder = type == QLatin1String("list") ? m_root : Resolve(control.Folder.value_or(QStringLiteral("/")));
        // A listing is refused with "folders" and a reason: the console routes only that to a waiting listing.
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            Answer(FileTransferProtocol::Format(Refusal(QStringLiteral("folders"), control.Id, QStringLiteral("path_refused"),
                QStringLiteral("Ce chemin est hors du dossier partagé."))));
            return;
        }
        Faults faults;
        {
            std::lock_guard lock(m_mutex);
            faults = m_faults;
        }
        const bool walk = type == QLatin1String("walk");
        QList<FolderEntry> all;
        const auto flags = walk ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags;
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, flags);
        QList<QFileInfo> items;
        while (it.hasNext()) {
            it.next();
            items.append(it.fileInfo());
        }
        std::sort(items.begin(), items.end(), [](const QFileInfo& a, const QFileInfo& b) {
            return a.isDir() != b.isDir() ? a.isDir() : a.filePath() < b.filePath();
        });
        for (const QFileInfo& info : items) {
            FolderEntry entry;
            // A walk names each entry by its path below the walked folder.
            entry.Name = walk ? info.absoluteFilePath().mid(folder.size() + 1) : info.fileName();
            entry.Path = WirePath(info.absoluteFilePath());
            entry.IsFile = info.isFile();
            if (entry.IsFile) {
                entry.Size = info.size();
                entry.Modified = info.lastModified().toUTC();
            }
            all.append(entry);
        }
        if (walk && faults.HostileWalk) {
            all.clear();
            const QString base = WirePath(folder);
            const auto made = [&](const QString& name, bool isFile) {
                all.append(FolderEntry { name, (base == QLatin1String("/") ? QString() : base) + QLatin1Char('/') + name, isFile,
                                         isFile ? 1 : 0, std::nullopt });
            };
            made(QStringLiteral("../x"), true);
            made(QStringLiteral("/abs"), true);
            made(QStringLiteral("a\\b"), true);
            made(QStringLiteral("d/f.txt"), true);
            made(QStringLiteral("d"), false);
        }
        FileControl page = Message(QStringLiteral("folders"), control.Id);
        page.Folder = WirePath(folder);
        const int size = faults.PageEntries > 0 ? std::min(faults.PageEntries, FileTransferProtocol::MaxEntries) : FileTransferProtocol::MaxEntries;
        const qint64 start = std::min<qint64>(control.Offset, all.size());
        const qint64 end = std::min<qint64>(start + size, all.size());
        page.Entries = all.mid(start, end - start);
        if (end < all.size())
            page.Next = end;
        if (faults.EndlessPages) {
            QList<FolderEntry> made;
            for (qint64 n = control.Offset; n < control.Offset + size; ++n) {
                const QString name = QStringLiteral("n%1").arg(n);
                made.append(FolderEntry { name, QStringLiteral("/") + name, true, 0, std::nullopt });
            }
            page.Entries = made;
            page.Next = control.Offset + size;
        }
        if (faults.PageFault != Faults::Paging::Regular && control.Offset >= faults.PageFaultFrom) {
            if (faults.PageFault == Faults::Paging::RepeatedNext) {
                page.Next = control.Offset;
            } else {
                page.Entries = QList<FolderEntry>();
                page.Next = control.Offset + size;
            }
        }
        Answer(FileTransferProtocol::Format(page));
        return;
    }
    if (type == QLatin1String("fetch")) {
        const QString path = Resolve(control.Path.value_or(QString()));
        if (path.isEmpty())
            return outside();
        const QFileInfo info(path);
        if (!info.isFile()) {
            SendControl(FileTransferProtocol::Format(Refusal(QStringLiteral("reject"), control.Id, QStringLiteral("file_not_found"),
                QStringLiteral("Ce fichier n'existe pas."))));
            return;
        }
        auto outgoing = std::make_shared<Outgoing>();
        outgoing->Id = control.Id;
        outgoing->Path = path;
        {
            std::lock_guard lock(m_mutex);
            m_outgoing.insert(control.Id, outgoing);
        }
        FileControl offer = Message(QStringLiteral("offer"), control.Id);
        offer.Name = info.fileName();
        offer.Size = info.size();
        offer.Capabilities = Capabilities;
        SendControl(FileTransferProtocol::Format(offer));
        return;
    }
    if (type == QLatin1String("accept")) {
        std::shared_ptr<Outgoing> outgoing;
        {
            std::lock_guard lock(m_mutex);
            outgoing = m_outgoing.value(control.Id);
            if (!outgoing || m_stopping)
                return;
            m_acceptedOffsets.append(control.Offset);
            m_streams.emplace_back([this, outgoing, offset = control.Offset] { Stream(outgoing, offset); });
        }
        return;
    }
    if (type == QLatin1String("reject") || type == QLatin1String("cancel")) {
        std::lock_guard lock(m_mutex);
        if (const auto outgoing = m_outgoing.take(control.Id))
            outgoing->Stopped = true;
        if (const auto incoming = m_incoming.take(control.Id))
            incoming->Part.remove();
        return;
    }
    if (type == QLatin1String("offer")) {
        const QString folder = control.Folder ? Resolve(*control.Folder) : m_root;
        const QString name = control.Name.value_or(QString());
        if (folder.isEmpty() || !IsPlainName(name))
            return outside();
        auto incoming = std::make_shared<Incoming>();
        incoming->Id = control.Id;
        incoming->Target = folder + QLatin1Char('/') + name;
        incoming->Size = control.Size;
        incoming->Overwrite = control.Overwrite;
        incoming->Part.setFileName(incoming->Target + QStringLiteral(".part"));
        if (!incoming->Part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            SendControl(FileTransferProtocol::Format(Refusal(QStringLiteral("reject"), control.Id, QStringLiteral("file_write_failed"),
                QStringLiteral("Le fichier ne peut pas être écrit."))));
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_incoming.insert(control.Id, incoming);
        }
        SendControl(FileTransferProtocol::Format(Message(QStringLiteral("accept"), control.Id)));
        return;
    }
    if (type == QLatin1String("end")) {
        std::shared_ptr<Incoming> incoming;
        {
            std::lock_guard lock(m_mutex);
            incoming = m_incoming.take(control.Id);
        }
        if (!incoming)
            return;
        incoming->Part.close();
        const bool complete = incoming->Received == incoming->Size;
        if (!complete || FileHash(incoming->Part.fileName()).compare(control.Hash.value_or(QString()).toLatin1(), Qt::CaseInsensitive) != 0) {
            incoming->Part.remove();
            SendControl(FileTransferProtocol::Format(Refusal(QStringLiteral("error"), control.Id, QStringLiteral("file_hash_mismatch"),
                QStringLiteral("Le fichier reçu ne correspond pas à l'original."))));
            return;
        }
        // A file of the same name stays unless the offer asked to replace it.
        QString target = incoming->Target;
        const QFileInfo wanted(target);
        for (int n = 1; QFileInfo::exists(target) && !incoming->Overwrite; ++n)
            target = wanted.path() + QLatin1Char('/') + wanted.completeBaseName() + QStringLiteral(" (%1)").arg(n)
                + (wanted.suffix().isEmpty() ? QString() : QLatin1Char('.') + wanted.suffix());
        QFile::remove(target);
        incoming->Part.rename(target);
        FileControl done = Message(QStringLiteral("done"), control.Id);
        done.SavedAs = QFileInfo(target).fileName();
        {
            std::lock_guard lock(m_mutex);
            m_saved.append(*done.SavedAs);
            m_savedPaths.insert(control.Id, target);
        }
        SendControl(FileTransferProtocol::Format(done));
        return;
    }

    // The four file operations answer "ok" with the path they produced, or "reject".
    QString produced;
    if (type == QLatin1String("mkdir")) {
        const QString parent = Resolve(control.Folder.value_or(QString()));
        const QString name = control.Name.value_or(QString());
        if (parent.isEmpty() || !IsPlainName(name))
            return outside();
        if (QDir(parent).mkdir(name))
            produced = parent + QLatin1Char('/') + name;
    } else if (type == QLatin1String("rename")) {
        const QString path = Resolve(control.Path.value_or(QString()));
        const QString name = control.Name.value_or(QString());
        if (path.isEmpty() || path == m_root || !IsPlainName(name))
            return outside();
        const QString target = QFileInfo(path).path() + QLatin1Char('/') + name;
        if (!QFileInfo::exists(target) && QFile::rename(path, target))
            produced = target;
    } else if (type == QLatin1String("move")) {
        const QString path = Resolve(control.Path.value_or(QString()));
        const QString folder = Resolve(control.Folder.value_or(QString()));
        if (path.isEmpty() || path == m_root || folder.isEmpty() || folder == path || folder.startsWith(path + QLatin1Char('/')))
            return outside();
        const QString target = folder + QLatin1Char('/') + QFileInfo(path).fileName();
        if (!QFileInfo::exists(target) && QFile::rename(path, target))
            produced = target;
    } else if (type == QLatin1String("delete")) {
        const QString path = Resolve(control.Path.value_or(QString()));
        if (path.isEmpty() || path == m_root)
            return outside();
        bool trashUnavailable = false;
        {
            std::lock_guard lock(m_mutex);
            trashUnavailable = m_faults.TrashUnavailable;
        }
        if (trashUnavailable && !control.Permanent) {
            Answer(FileTransferProtocol::Format(Refusal(QStringLiteral("reject"), control.Id, QStringLiteral("trash_unavailable"),
                QStringLiteral("La corbeille ne peut pas recevoir cet élément."))));
            return;
        }
        const QFileInfo info(path);
        if (info.isDir() ? QDir(path).removeRecursively() : QFile::remove(path))
            produced = path;
    } else {
        return; // answers and messages this side does not take
    }
    if (produced.isEmpty()) {
        Answer(FileTransferProtocol::Format(Refusal(QStringLiteral("reject"), control.Id, QStringLiteral("file_operation_failed"),
            QStringLiteral("L'opération sur le fichier a échoué."))));
        return;
    }
    FileControl ok = Message(QStringLiteral("ok"), control.Id);
    ok.Path = WirePath(produced);
    Answer(FileTransferProtocol::Format(ok));
}

void FileSide::OnData(const QUuid& id, QByteArrayView payload)
{
    std::unique_lock lock(m_mutex);
    m_holdReleased.wait(lock, [this] { return !m_faults.HoldReads || m_stopping; });
    if (m_faults.StallReading)
        return;
    const auto incoming = m_incoming.value(id);
    if (!incoming)
        return;
    incoming->Part.write(payload.data(), payload.size());
    incoming->Received += payload.size();
}

QUuid FileSide::OfferFile(const QString& path, const QString& destination, QUuid id)
{
    const QString local = Resolve(path);
    const QFileInfo info(local);
    if (local.isEmpty() || !info.isFile())
        return {};
    auto outgoing = std::make_shared<Outgoing>();
    outgoing->Id = id.isNull() ? QUuid::createUuid() : id;
    outgoing->Path = local;
    {
        std::lock_guard lock(m_mutex);
        m_outgoing.insert(outgoing->Id, outgoing);
    }
    FileControl offer = Message(QStringLiteral("offer"), outgoing->Id);
    offer.Name = info.fileName();
    offer.Size = info.size();
    offer.Destination = destination;
    offer.Capabilities = Capabilities;
    SendControl(FileTransferProtocol::Format(offer));
    return outgoing->Id;
}

QUuid FileSide::SendRequest(const QString& type, const QString& path)
{
    FileControl request = Message(type, QUuid::createUuid());
    if (type == QLatin1String("browse") || type == QLatin1String("walk"))
        request.Folder = path;
    else
        request.Path = path;
    request.Capabilities = Capabilities;
    SendControl(FileTransferProtocol::Format(request));
    return request.Id;
}

void FileSide::Stream(std::shared_ptr<Outgoing> outgoing, qint64 offset)
{
    Faults faults;
    {
        std::lock_guard lock(m_mutex);
        faults = m_faults;
    }
    QFile file(outgoing->Path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(std::max<qint64>(0, offset))) {
        SendControl(FileTransferProtocol::Format(Refusal(QStringLiteral("error"), outgoing->Id, QStringLiteral("file_read_failed"),
            QStringLiteral("Le fichier ne peut pas être lu."))));
        return;
    }
    qint64 sent = 0;
    while (!outgoing->Stopped && !m_stopping) {
        const QByteArray chunk = file.read(FileTransferProtocol::MaxPayloadBytes);
        if (chunk.isEmpty())
            break;
        while (m_buffered && m_buffered() > MaxBuffered && !outgoing->Stopped && !m_stopping)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (faults.DropAfterBytes >= 0 && sent + chunk.size() > faults.DropAfterBytes) {
            if (OnDrop)
                OnDrop();
            return;
        }
        if (!m_send || !m_send(FileTransferProtocol::FormatData(outgoing->Id, chunk)))
            return;
        sent += chunk.size();
    }
    if (outgoing->Stopped || m_stopping)
        return;
    FileControl end = Message(QStringLiteral("end"), outgoing->Id);
    QByteArray hash = FileHash(outgoing->Path);
    if (faults.CorruptHash)
        hash[0] = hash[0] == '0' ? '1' : '0';
    end.Hash = QString::fromLatin1(hash);
    SendControl(FileTransferProtocol::Format(end));
}

} // namespace Ostrel::TestAgent
