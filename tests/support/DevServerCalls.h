#pragma once

// The development server's test controls and what it has received, over a
// plain HTTP client of the graph under test, and file links that never
// connect, for the suites that run the support panel against it.
#include "App/Ostrel.App.Core/Links/FileLink.h"
#include "DevServer.h"
#include "client/Http/HttpClient.h"
#include "common/Tasks.h"
#include "support/TestSupport.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <utility>

namespace OstrelTest {

class DevServerCalls {
public:
    static inline const QString Api = QStringLiteral("/api/app/v1");

    explicit DevServerCalls(std::shared_ptr<Ostrel::Client::Http::HttpClient> http)
        : m_http(std::move(http))
    {
    }

    // A control call; its answer, parsed.
    DevServer::Json Control(const QByteArray& method, const QString& route,
        const DevServer::Json& body = DevServer::Json::object()) const
    {
        const auto answer = Run(m_http->SendAsync(
            method, QStringLiteral("/_test/") + route, {}, QByteArray::fromStdString(body.dump())));
        EXPECT_EQ(answer.StatusCode, 200) << route.toStdString() << ' ' << answer.Body.toStdString();
        return DevServer::Json::parse(answer.Body.toStdString(), nullptr, false);
    }
    int HubConnections() const
    {
        const auto answer = Run(m_http->SendAsync("GET", QStringLiteral("/_test/hub/connections"), {}, {}));
        return static_cast<int>(DevServer::Json::parse(answer.Body.toStdString(), nullptr, false).size());
    }
    // The API requests received since the last forgetting, as "METHOD path"
    // below the API's root, sign-in and token calls and the hub left out.
    QStringList Received() const
    {
        QStringList lines;
        for (const DevServer::Json& entry : Control("GET", QStringLiteral("received"))) {
            if (entry.value("hub", false))
                continue;
            const QString path = QString::fromStdString(entry.value("path", ""));
            if (!path.startsWith(Api) || path.startsWith(Api + QStringLiteral("/auth")))
                continue;
            lines << QString::fromStdString(entry.value("method", "")) + u' ' + path.mid(Api.size());
        }
        return lines;
    }
    void ForgetReceived() const { Control("DELETE", QStringLiteral("received")); }

    // File links that wait for their ICE servers until they are disposed: the
    // panel keeps them as it would, and neither the server nor the trace hears of them.
    static Ostrel::App::Core::Links::FileLinkParts QuietLinks()
    {
        Ostrel::App::Core::Links::FileLinkParts parts;
        parts.GetIceServers = [](QUuid, Ostrel::CancellationToken cancellation)
            -> QCoro::Task<Ostrel::Contracts::App::IceServersDto> {
            co_await Ostrel::DelayAsync(std::chrono::hours(24), cancellation);
            co_return Ostrel::Contracts::App::IceServersDto {};
        };
        return parts;
    }

private:
    std::shared_ptr<Ostrel::Client::Http::HttpClient> m_http;
};

} // namespace OstrelTest
