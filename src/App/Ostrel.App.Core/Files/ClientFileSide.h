#pragma once

#include "FileEngineCalls.h"
#include "IFileSide.h"

#include "contracts/App/SupportActionRecords.h"
#include "contracts/Texts/CodedText.h"

#include "common/TimeSource.h"

#include <QCoroTask>

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace Ostrel::App::Core::Files {

// The customer's computer, through the file link's engine: listings arrive
// in pages and are handed on whole, each request (a page or an operation)
// has its own answer limit, and every operation that succeeded there is
// reported through the callback. Keeps no state per request, so several
// callers may use it at once. Bound to one engine for its whole life.
class ClientFileSide final : public IFileSide {
public:
    using ReportCallback = std::function<QCoro::Task<void>(Contracts::App::FileOperationReport)>;
    using PageRequest = std::function<QCoro::Task<Transport::FolderListing>(int64_t offset, CancellationToken)>;
    using Operation = std::function<QCoro::Task<Transport::FileOperationResult>(CancellationToken)>;
    using ReportBuilder = std::function<Contracts::App::FileOperationReport(const QString& resultPath)>;

    static constexpr std::chrono::milliseconds AnswerTimeout { 20000 };
    // Entries gathered from the pages at most: a walk plans no more than the
    // local side would ("folder_too_large"); a listing beyond this is unreadable.
    static constexpr qsizetype WalkLimit = 50000;
    static constexpr qsizetype ListLimit = 200000;
    // "client_not_responding".
    static const Contracts::Texts::CodedText& NotResponding();

    // A null engine is an argument error naming "engine". The limit runs on
    // the clock's CancelAfter; tests may shorten it.
    ClientFileSide(ReportCallback report, Transport::FileTransferEngine* engine, const TimeSource& time = TimeSource::System(),
                   std::chrono::milliseconds answerLimit = AnswerTimeout);
    // Over any engine calls (tests script them); null is an argument error naming "engine".
    ClientFileSide(ReportCallback report, std::shared_ptr<FileEngineCalls> calls, const TimeSource& time = TimeSource::System(),
                   std::chrono::milliseconds answerLimit = AnswerTimeout);

    // The real engine; null over scripted calls.
    Transport::FileTransferEngine* Engine() const { return m_calls->Engine(); }
    FileEngineCalls& Calls() const { return *m_calls; }
    const std::shared_ptr<FileEngineCalls>& SharedCalls() const { return m_calls; }

    QCoro::Task<Transport::FolderListing> ListAsync(std::optional<QString> path, CancellationToken cancellation) override;
    QCoro::Task<Transport::FolderListing> WalkAsync(QString path, CancellationToken cancellation) override;
    QCoro::Task<Transport::FileOperationResult> CreateFolderAsync(QString parent, QString name,
                                                                 CancellationToken cancellation) override;
    QCoro::Task<Transport::FileOperationResult> RenameAsync(QString path, QString newName,
                                                           CancellationToken cancellation) override;
    QCoro::Task<Transport::FileOperationResult> MoveAsync(QString path, QString targetFolder,
                                                         CancellationToken cancellation) override;
    QCoro::Task<Transport::FileOperationResult> DeleteAsync(QString path, bool permanent,
                                                           CancellationToken cancellation) override;

    // Every page from offset 0 on, while each names a later offset and brings
    // entries. A page that names no later offset, or brings nothing but still
    // names one, cuts the listing short: that is "folder_unreadable", never a
    // shorter listing. The first failed page is the answer. More than `limit`
    // entries end it with `tooMany` and no entries.
    QCoro::Task<Transport::FolderListing> AllPagesAsync(std::optional<QString> path, PageRequest request, qsizetype limit,
                                                        Contracts::Texts::CodedText tooMany,
                                                        CancellationToken cancellation) const;
    QCoro::Task<Transport::FileOperationResult> AnswerAsync(Operation operation, CancellationToken cancellation) const;
    // A failing callback leaves a trace line; the result stays as it is.
    QCoro::Task<void> ReportAsync(Transport::FileOperationResult result, ReportBuilder builder) const;

private:
    QCoro::Task<Transport::FileOperationResult> ReportedAsync(Operation operation, ReportBuilder builder,
                                                              CancellationToken cancellation) const;

    const ReportCallback m_report;
    const std::shared_ptr<FileEngineCalls> m_calls;
    const TimeSource& m_time;
    const std::chrono::milliseconds m_answerLimit;
};

} // namespace Ostrel::App::Core::Files
