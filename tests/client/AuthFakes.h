#pragma once

#include "client/Http/HttpClient.h"
#include "client/Http/HttpHandler.h"
#include "common/CancellationToken.h"
#include "common/Tasks.h"

// Tests on these fakes run on the manual clock.
#include "support/ManualClock.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace OstrelTest {

// One answer of the scripted handler.
struct Answer {
    int Status = 200;
    QByteArray Body;
    QByteArray ContentType = "application/json";
    Ostrel::Client::Http::HeaderList Headers;
    // No response at all: the request fails as a connection failure would.
    bool NoResponse = false;
    // The answer waits until ReleaseHeld (or the request's cancellation).
    bool Held = false;

    static Answer Typed(int status, QByteArray body, QByteArray contentType)
    {
        Answer answer;
        answer.Status = status;
        answer.Body = std::move(body);
        answer.ContentType = std::move(contentType);
        return answer;
    }
    static Answer Json(int status, QByteArray body) { return Typed(status, std::move(body), "application/json"); }
    static Answer Problem(int status, QByteArray body)
    {
        return Typed(status, std::move(body), "application/problem+json");
    }
    static Answer None()
    {
        Answer answer;
        answer.NoResponse = true;
        return answer;
    }
    Answer With(QByteArray name, QByteArray value) const
    {
        Answer answer = *this;
        answer.Headers.append({ std::move(name), std::move(value) });
        return answer;
    }
    Answer Holding() const
    {
        Answer answer = *this;
        answer.Held = true;
        return answer;
    }
};

// An HTTP handler that answers from a script and keeps every request.
class ScriptedHandler : public Ostrel::Client::Http::IHttpHandler {
public:
    using Script = std::function<Answer(const Ostrel::Client::Http::HttpRequest&)>;
    explicit ScriptedHandler(Script script = {});

    QCoro::Task<Ostrel::Client::Http::HttpResponse> SendAsync(Ostrel::Client::Http::HttpRequest request,
                                                              Ostrel::CancellationToken cancellation) override;

    void SetScript(Script script) { m_script = std::move(script); }
    const QList<Ostrel::Client::Http::HttpRequest>& Requests() const { return m_requests; }
    int CountOf(const QString& path) const;
    int HeldCount() const { return static_cast<int>(m_held.size()); }
    // Lets every held answer go.
    void ReleaseHeld();

private:
    Script m_script;
    QList<Ostrel::Client::Http::HttpRequest> m_requests;
    std::vector<std::shared_ptr<Ostrel::Detail::Completion>> m_held;
};

inline const QString TestBase = QStringLiteral("https://auth.test");

std::shared_ptr<Ostrel::Client::Http::HttpClient> MakeTestClient(std::shared_ptr<ScriptedHandler> handler,
                                                                std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A valid token answer.
QByteArray TokenBody(const QString& access, const QString& refresh, int expiresIn = 900,
                     const QString& email = QStringLiteral("tech@example.test"));

} // namespace OstrelTest
