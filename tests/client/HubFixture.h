#pragma once

#include "DevServer.h"

#include "client/Http/HttpHandler.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace HubTests {

// A development server on a free loopback port with one signed-in technician.
class HubFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A control or API request; the parsed answer.
    DevServer::Json Http(const QByteArray& method, const QString& path, const DevServer::Json& body = DevServer::Json::object(),
                         const QString& token = {});
    QUrl ServerUrl(const QString& path = QStringLiteral("/")) const;
    // What the server received on the hub (negotiations and upgrades), in order.
    std::vector<DevServer::Json> HubRequests();
    int OpenConnections();

    std::unique_ptr<DevServer::Server> m_server;
    QUuid m_account;
    QString m_token;
};

// Records the waits asked for and returns at once; waits longer than the
// limit block until cancelled.
struct FakeDelays {
    std::vector<std::chrono::milliseconds> Requested;
    std::chrono::milliseconds BlockAbove { std::chrono::hours(1) };
    QCoro::Task<void> Wait(std::chrono::milliseconds delay, Ostrel::CancellationToken token);
};

} // namespace HubTests
