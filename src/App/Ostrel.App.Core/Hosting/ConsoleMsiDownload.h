#pragma once

#include "App/Ostrel.App.Core/Hosting/VerifiedMsi.h"
#include "common/CancellationToken.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace Ostrel::App::Core {

struct MsiDownloadLimits {
    std::chrono::milliseconds ManifestPhase { std::chrono::seconds(60) };
    std::chrono::milliseconds Headers { std::chrono::seconds(60) };
    std::chrono::milliseconds Read { std::chrono::seconds(60) };
};

// Fetches the machine-wide package from the update feed and proves it
// against the signed installer manifest before anyone may run it.
class ConsoleMsiDownload {
public:
    static constexpr qsizetype ManifestLimit = 4096;
    static inline const QString ManifestName = QStringLiteral("console-msi.json");
    static inline const QString PackageName = QStringLiteral("TavrinConsole.msi");

    using Limits = MsiDownloadLimits;

    // `feedBase` ends with "/", so that names resolve inside the feed folder.
    ConsoleMsiDownload(QNetworkAccessManager& http, QUrl feedBase, QStringList keys, Limits limits = Limits());

    static inline const QString UserAgent = QStringLiteral("Tavrin.Console");

    // None when nothing is offered or the package failed its proof; transport
    // and file failures throw (HttpRequestError, DownloadIoError,
    // std::system_error, OperationCanceled). The folder is created with mode
    // 0700 when missing; an existing one must be the user's own and private.
    QCoro::Task<std::unique_ptr<VerifiedMsi>> DownloadAsync(
        QString folder, std::function<void(int)> progress, CancellationToken token);

private:
    QNetworkAccessManager& m_http;
    QUrl m_feedBase;
    QStringList m_keys;
    Limits m_limits;
};

} // namespace Ostrel::App::Core
