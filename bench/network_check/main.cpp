// The network page's probes: 8 relays on 127.0.0.1, seven answering STUN
// after 500 ms and one silent (its exchange waits out its 2 s twice), probed
// by the page's probe runner, against the silent relay alone in the same
// run. Parallel probes make the ratio about 1; one after another would make
// it about 1.9. Rounds alternate; the medians and their ratio (8 relays /
// silent alone) are printed.
#include "App/Ostrel.App/ViewModels/Network/RelayProbeRunner.h"
#include "relay/StunMessage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Ostrel;
using namespace Ostrel::App::ViewModels;

namespace {

// XOR-MAPPED-ADDRESS of 127.0.0.1:40000 for that transaction.
QByteArray MappedLoopback(const QByteArray& transactionId)
{
    // The mask is the STUN magic cookie followed by the transaction id. An IPv4 address has four
    // bytes, so the loop below reaches just the cookie part.
    const QByteArray mask = QByteArray::fromHex("2112a442") + transactionId;
    // A zero byte, then family 1 for IPv4.
    QByteArray value = QByteArray::fromHex("0001");
    // The port is masked with the upper half of the cookie: 40000 is 0x9C40, which gives 0xBD52,
    // appended high byte first as BD 52.
    const quint16 port = 40000 ^ 0x2112;
    value.append(static_cast<char>(port >> 8));
    value.append(static_cast<char>(port & 0xFF));
    const QByteArray address = QByteArray::fromHex("7f000001");
    // 7F 00 00 01 becomes 5E 12 A4 43, which completes an eight-byte value.
    for (int i = 0; i < address.size(); ++i)
        value.append(static_cast<char>(address[i] ^ mask[i]));
    return value;
}

// Answers each binding request half a second late.
class SlowStun : public QObject {
public:
    SlowStun()
    {
        // Port 0 lets the system pick a free port, so several instances can live side by side.
        // Url() reads the chosen port back and depends on this bind.
        m_socket.bind(QHostAddress::LocalHost, 0);
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] {
            // Drained in a loop because Qt does not signal readyRead again for datagrams left
            // unread.
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = m_socket.receiveDatagram();
                const auto request = Relay::StunMessage::Decode(datagram.data());
                if (!request)
                    continue;
                // The answer repeats the request's transaction id, by which a STUN client matches
                // a response to its request.
                Relay::StunMessage answer(Relay::Stun::BindingSuccess, request->TransactionId);
                answer.Add(Relay::Stun::XorMappedAddress, MappedLoopback(request->TransactionId));
                // A timer instead of a sleep, since a sleep would stall the event loop that the
                // other answering sockets share. The lambda holds its own encoded reply and return
                // address because the datagram is gone by then, and the context object drops the
                // timer if this server is destroyed first.
                QTimer::singleShot(500, this, [this, reply = answer.Encode(), to = datagram.senderAddress(),
                                                  port = datagram.senderPort()] { m_socket.writeDatagram(reply, to, port); });
            }
        });
    }
    QString Url() const { return QStringLiteral("stun:127.0.0.1:%1").arg(m_socket.localPort()); }

private:
    QUdpSocket m_socket;
};

double Median(std::vector<double> values)
{
    // Sorts its own copy, so the caller's order stays. Three values give index 1, the middle one;
    // four give index 2, the upper of the two middle ones. The list must not be empty.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The targets come by value, so the same list can be passed again in the next round while this
// call moves its copy into the runner.
QCoro::Task<double> TimedAsync(RelayProbeRunner& runner, QList<ProbeTarget> targets, int expectedLines)
{
    QElapsedTimer clock;
    clock.start();
    const QList<RelayItem> rows = co_await runner.ProbeAsync(std::move(targets), {});
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    int lines = 0;
    for (const RelayItem& row : rows)
        lines += static_cast<int>(row.Checks().size());
    // A wrong count is reported on stderr but does not stop the run; the time is still returned
    // and enters the median.
    if (lines != expectedLines)
        std::fprintf(stderr, "unexpected: %d lines, not %d\n", lines, expectedLines);
    co_return ms;
}

struct Relays {
    // Held by pointer because a QObject can be neither copied nor moved, and the lambdas in
    // SlowStun keep its address.
    std::vector<std::unique_ptr<SlowStun>> answering;
    QUdpSocket silent;
    QList<ProbeTarget> eight;
    ProbeTarget silentTarget;
    QList<ProbeTarget> alone;

    Relays()
    {
        for (int i = 0; i < 7; ++i) {
            answering.push_back(std::make_unique<SlowStun>());
            Contracts::App::RelayStatusDto relay;
            relay.Host = QStringLiteral("relay-%1").arg(i);
            relay.Online = true;
            eight.append({ relay, { answering.back()->Url() } });
        }
        // Bound but not read: requests reach an open port and get no reply. With the port closed,
        // the system could report it unreachable and end the wait early.
        silent.bind(QHostAddress::LocalHost, 0);
        Contracts::App::RelayStatusDto quiet;
        quiet.Host = QStringLiteral("silent");
        silentTarget = { quiet, { QStringLiteral("stun:127.0.0.1:%1").arg(silent.localPort()) } };
        // Placed in the middle, at index 3, with three answering relays before it and four after.
        eight.insert(3, silentTarget);
        alone.append(silentTarget);
    }
};

void Report(const std::vector<double>& all, const std::vector<double>& alone)
{
    const double a = Median(all);
    const double b = Median(alone);
    std::printf("8 relays, one silent: %.1f ms (median of %zu)\n", a, all.size());
    std::printf("silent relay alone:   %.1f ms\n", b);
    // One after another, the eight would take 7 x 0.5 + 4 = 7.5 s against 4 s alone, a ratio of
    // 1.875.
    std::printf("ratio 8 relays / silent alone: %.3f\n", a / b);
}

QCoro::Task<void> MainAsync(int rounds)
{
    Relays relays;
    RelayProbeRunner runner;
    std::vector<double> all;
    std::vector<double> alone;
    for (int round = 0; round < rounds; ++round) {
        all.push_back(co_await TimedAsync(runner, relays.eight, 8));
        alone.push_back(co_await TimedAsync(runner, relays.alone, 1));
    }
    Report(all, alone);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Text that is not a number parses as 0 and is raised to one round, so the medians have a
    // value to work on.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // Started from inside the event loop, because quit() has no effect before exec() runs.
    QTimer::singleShot(0, &application, [&] {
        // The rounds go in as a parameter, which the coroutine frame copies. A capture would
        // belong to the temporary lambda object, which is gone after the first suspension.
        [](int rounds) -> QCoro::Task<void> {
            co_await MainAsync(rounds);
            QCoreApplication::quit();
        }(rounds);
    });
    return application.exec();
}
