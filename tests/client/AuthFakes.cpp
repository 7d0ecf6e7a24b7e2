/*
 * Stands in for the network in client tests: a request is recorded, put to the script and turned
 * into a response, an error or a wait. A held answer parks its coroutine on a completion in m_held
 * until ReleaseHeld or cancellation completes it. MakeTestClient puts such a handler behind a real
 * HttpClient, and TokenBody builds the JSON that answers a sign-in or a refresh.
 */
#include "AuthFakes.h"

#include "common/Errors.h"

#include <QCoroSignal>

#include <algorithm>

namespace OstrelTest {

using namespace Ostrel;
using namespace Ostrel::Client::Http;

ScriptedHandler::ScriptedHandler(Script script)
    : m_script(std::move(script))
{
}

int ScriptedHandler::CountOf(const QString& path) const
{
    return static_cast<int>(std::count_if(m_requests.cbegin(), m_requests.cend(),
                                          [&](const HttpRequest& r) { return r.Url.path() == path; }));
}

void ScriptedHandler::ReleaseHeld()
{
    // Emptied before anything completes, so a request held as a result joins the fresh list and
    // not the one being iterated.
    auto held = std::move(m_held);
    m_held.clear();
    for (auto& completion : held)
        completion->Complete();
}

QCoro::Task<HttpResponse> ScriptedHandler::SendAsync(HttpRequest request, CancellationToken cancellation)
{
    cancellation.ThrowIfCancellationRequested();
    // Recorded before the script runs, so failed and held requests count too, but not one
    // cancelled beforehand.
    m_requests.append(request);
    Answer answer = m_script ? m_script(request) : Answer::Json(200, "{}");
    if (answer.Held) {
        auto completion = std::make_shared<Detail::Completion>();
        m_held.push_back(completion);
        // Cancellation wakes the same wait as ReleaseHeld; the token check after Dispose tells
        // them apart.
        auto registration = cancellation.Register([c = completion.get()] { c->PostComplete(); });
        if (!completion->IsDone())
            co_await qCoro(completion.get(), &Detail::Completion::completed);
        registration.Dispose();
        if (cancellation.IsCancellationRequested())
            throw OperationCanceled();
    }
    if (answer.NoResponse)
        throw HttpRequestError(QStringLiteral("connection refused"));
    HttpResponse response;
    response.StatusCode = answer.Status;
    if (!answer.ContentType.isEmpty())
        response.Headers.append({ "Content-Type", answer.ContentType });
    response.Headers.append(answer.Headers);
    response.Body = answer.Body;
    response.Request = std::move(request);
    co_return response;
}

std::shared_ptr<HttpClient> MakeTestClient(std::shared_ptr<ScriptedHandler> handler, std::chrono::milliseconds timeout)
{
    HttpClientOptions options;
    options.Timeout = timeout;
    return std::make_shared<HttpClient>(std::move(handler), QUrl(TestBase + u'/'), std::move(options));
}

QByteArray TokenBody(const QString& access, const QString& refresh, int expiresIn, const QString& email)
{
    // Each arg() fills the lowest marker left, so access is %1, expiresIn %2, and the last call
    // fills %3 and %4 together.
    return QStringLiteral(R"({"accessToken":"%1","accessTokenExpiresIn":%2,"refreshToken":"%3",)"
                          R"("sessionExpiresAt":"2026-03-31T12:00:00+00:00","user":{"id":"6c1d5f0e-8a53-4c1b-9d1e-2f4a5b6c7d8e",)"
                          R"("displayName":"Tech","email":"%4","role":"Technician","roleLabel":"Technicien",)"
                          R"("organizationId":"0e2f4a6c-8b1d-4f3e-a5c7-9d1b3f5e7a9c","organizationName":"Org"}})")
        .arg(access)
        .arg(expiresIn)
        .arg(refresh, email)
        .toUtf8();
}

} // namespace OstrelTest
