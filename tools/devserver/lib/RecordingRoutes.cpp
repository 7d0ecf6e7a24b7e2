// The recordings endpoints: a screen recording opened, appended to at byte
// offsets and completed; and their controls under /_test/recordings.
#include "DevServer.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace DevServer {

namespace {

// The size is what the server holds, which is less than what the client sent when the take setting
// cut an append short.
Json RecordingJson(const StoredRecording& r)
{
    Json out;
    out["recordingId"] = Id(r.Id).toStdString();
    out["requestId"] = Id(r.RequestId).toStdString();
    out["sessionId"] = Id(r.SessionId).toStdString();
    out["screen"] = r.Screen;
    out["width"] = r.Width;
    out["height"] = r.Height;
    out["maxBytes"] = r.MaxBytes;
    out["size"] = r.Bytes.size();
    out["completed"] = r.Completed;
    out["durationMilliseconds"] = r.DurationMilliseconds;
    out["appends"] = r.Appends;
    return out;
}

Reply Forbidden()
{
    return Problem(403, QStringLiteral("recording_forbidden"), QStringLiteral("Recording is not allowed for this session."));
}

} // namespace

Json Server::Recordings() const
{
    Json list = Json::array();
    for (const StoredRecording& r : m_recordingState.Recordings)
        list.push_back(RecordingJson(r));
    return list;
}

// An unknown recording and one without content both give an empty array, so the caller can't tell
// them apart here.
QByteArray Server::RecordingBytes(const QUuid& recording)
{
    const StoredRecording* r = m_recordingState.Find(recording);
    return r ? r->Bytes : QByteArray();
}

// Starts from the settings in force and changes just the members the spec names. The first spec
// for a request therefore stores a full copy of the defaults under it, and later changes to the
// defaults no longer reach that request.
void Server::SetRecordingSettings(const Json& spec)
{
    const std::optional<QUuid> request = GuidMember(spec, "request");
    RecordingSettings settings = request ? m_recordingState.SettingsOf(*request) : m_recordingState.Defaults;
    if (const auto max = IntMember(spec, "maxBytes"))
        settings.MaxBytes = *max;
    if (const auto refuse = BoolMember(spec, "refuse"))
        settings.Refuse = *refuse;
    // A null lifts the cut and a negative number counts as 0, which keeps nothing of an append.
    // Naming the member also drops the old count, so takeCount has to be read after this block or
    // a count in the same spec would be lost.
    if (const Json* take = Member(spec, "take")) {
        if (take->is_null())
            settings.Take.reset();
        else if (const auto n = IntMember(spec, "take"))
            settings.Take = std::max<qint64>(0, *n);
        settings.TakeCount.reset();
    }
    if (const auto count = IntMember(spec, "takeCount"))
        settings.TakeCount = int(*count);
    if (request)
        m_recordingState.ByRequest.insert(*request, settings);
    else
        m_recordingState.Defaults = settings;
}

// Gives nothing when the path is not one of the three forms, and otherwise a reply. The checks run
// from the outside in: the account, the support request, then the recording. A request the account
// may not see gets the same 404 as one that does not exist.
std::optional<Reply> Server::RecordingRoute(const QHttpServerRequest& request, const QString& path)
{
    // S/recordings, S/recordings/<id>/content, S/recordings/<id>/complete
    static const QRegularExpression pattern(QStringLiteral(
        "^/api/app/v1/support-requests/([0-9a-fA-F-]{36})/recordings(?:/([0-9a-fA-F-]{36})/(content|complete))?$"));
    const auto match = pattern.match(path);
    if (!match.hasMatch())
        return std::nullopt;
    const QString method = RouteMethod(request);

    Reply refusal;
    const auto account = Authenticate(request.value("authorization"), refusal);
    if (!account)
        return refusal;
    SupportRequest* support = FindRequest(QUuid::fromString(match.captured(1)));
    if (!support || !CanSee(*support, *account))
        return Problem(404, QStringLiteral("not_found"), QStringLiteral("No such support request."));
    const QUuid requestId = support->Id;
    // A reference into the shared state, either to the defaults or to the request's own entry; it
    // must not be used after that entry is replaced at the end of an append.
    const RecordingSettings& settings = m_recordingState.SettingsOf(requestId);

    const QString action = match.captured(3);
    // No recording id in the path means that a new recording is started.
    if (action.isEmpty()) {
        if (method != QLatin1String("POST"))
            return MethodNotAllowed("POST");
        // With exceptions off, a malformed body parses to a discarded value, which the is_object
        // check below turns into a 400.
        const Json body = Json::parse(request.body().toStdString(), nullptr, false);
        const auto session = GuidMember(body, "sessionId");
        const auto screen = IntMember(body, "screen");
        const auto width = IntMember(body, "width");
        const auto height = IntMember(body, "height");
        if (!body.is_object() || !session || !screen || !width || !height || *screen < 0 || *width <= 0 || *height <= 0)
            return Problem(400, QStringLiteral("validation_failed"), QStringLiteral("sessionId, screen, width and height are required."));
        // Refusal comes after validation, so a malformed start gets 400 even while recording is
        // refused.
        if (settings.Refuse)
            return Forbidden();
        StoredRecording r;
        r.Id = QUuid::createUuid();
        r.RequestId = support->Id;
        r.SessionId = *session;
        r.Screen = int(*screen);
        r.Width = int(*width);
        r.Height = int(*height);
        // The limit is fixed when the recording starts; changing maxBytes later affects new
        // recordings but not this one.
        r.MaxBytes = settings.MaxBytes;
        m_recordingState.Recordings.append(r);
        Json answer;
        answer["recordingId"] = Id(r.Id).toStdString();
        answer["maxBytes"] = r.MaxBytes;
        return JsonReply(200, answer);
    }

    // Points into the list of recordings, which holds as long as nothing is added to or removed
    // from the list below. A recording of another support request is reported as unknown.
    StoredRecording* r = m_recordingState.Find(QUuid::fromString(match.captured(2)));
    if (!r || r->RequestId != support->Id)
        return Problem(404, QStringLiteral("not_found"), QStringLiteral("No such recording."));

    // Completing twice is accepted, and the later duration replaces the earlier one. The refuse
    // setting is not consulted here, so a recording can still be closed after appends have begun
    // to be refused.
    if (action == QLatin1String("complete")) {
        if (method != QLatin1String("POST"))
            return MethodNotAllowed("POST");
        const Json body = Json::parse(request.body().toStdString(), nullptr, false);
        const auto duration = IntMember(body, "durationMilliseconds");
        if (!duration || *duration < 0)
            return Problem(400, QStringLiteral("validation_failed"), QStringLiteral("durationMilliseconds is required."));
        r->Completed = true;
        r->DurationMilliseconds = *duration;
        return NoContent();
    }

    if (method != QLatin1String("PUT"))
        return MethodNotAllowed("PUT");
    // Counted before the checks below, so that attempts they turn down show up in the control
    // listing too.
    ++r->Appends;
    if (settings.Refuse)
        return Forbidden();
    if (r->Completed)
        return Problem(409, QStringLiteral("recording_completed"), QStringLiteral("The recording is complete."));
    bool ok = false;
    const QString offsetText = QUrlQuery(request.url()).queryItemValue(QStringLiteral("offset"));
    const qint64 offset = offsetText.toLongLong(&ok);
    if (!ok || offset < 0)
        return Problem(400, QStringLiteral("validation_failed"), QStringLiteral("offset is required."));
    // Appends must follow one another without gap or overlap. The problem's text is the bare size
    // held, so a client can go on from there: with 1000 bytes held, offset 600 is answered with
    // 409 and "1000".
    if (offset != r->Bytes.size())
        return Problem(409, QStringLiteral("recording_offset_mismatch"), QString::number(r->Bytes.size()));
    const QByteArray body = request.body();
    // With a take of 100, a body of 250 bytes adds its first 100, and the next append has to start
    // 100 further on, not 250. The size limit below is tested against the kept bytes, not the sent
    // ones; reaching it exactly is allowed, and going over it stores nothing.
    const qint64 kept = settings.Take ? std::min<qint64>(*settings.Take, body.size()) : body.size();
    if (r->Bytes.size() + kept > r->MaxBytes)
        return Problem(413, QStringLiteral("recording_too_large"), QStringLiteral("The recording is over its size limit."));
    r->Bytes.append(body.first(kept));
    // An append that got this far uses up one of the count; those turned down above do not. With a
    // count of 2, two appends are cut, and the second clears both members so that the third is
    // kept whole.
    if (settings.Take && settings.TakeCount) {
        // Changed in a copy, since the settings in hand are a const reference to the very entry
        // that is replaced below.
        RecordingSettings next = settings;
        if (--*next.TakeCount <= 0) {
            next.Take.reset();
            next.TakeCount.reset();
        }
        // The count goes back to where it was read from. Requests without settings of their own
        // thus share the count in the defaults, and one request's appends use it up for the
        // others.
        if (m_recordingState.ByRequest.contains(requestId))
            m_recordingState.ByRequest.insert(requestId, next);
        else
            m_recordingState.Defaults = next;
    }
    Json answer;
    // The new total, from which the client learns how much of its append was kept.
    answer["size"] = r->Bytes.size();
    return JsonReply(200, answer);
}

// Gives nothing for a route that is neither the list nor a recording's content. On the list route
// GET reads, and other methods are taken as a change of settings.
std::optional<Reply> Server::RecordingControl(const QString& route, const QHttpServerRequest& request, const Json& body)
{
    if (route == QLatin1String("recordings")) {
        if (RouteMethod(request) == QLatin1String("GET"))
            return JsonReply(200, Recordings());
        SetRecordingSettings(body);
        const auto request = GuidMember(body, "request");
        // Looked up again after the change, so the answer shows the values now in force, including
        // those the body left out.
        const RecordingSettings& now = request ? m_recordingState.SettingsOf(*request) : m_recordingState.Defaults;
        Json answer;
        answer["maxBytes"] = now.MaxBytes;
        answer["refuse"] = now.Refuse;
        answer["take"] = now.Take ? Json(*now.Take) : Json(nullptr);
        return JsonReply(200, answer);
    }
    static const QRegularExpression content(QStringLiteral("^recordings/([0-9a-fA-F-]{36})/content$"));
    const auto match = content.match(route);
    if (!match.hasMatch())
        return std::nullopt;
    const StoredRecording* r = m_recordingState.Find(QUuid::fromString(match.captured(1)));
    if (!r)
        return Problem(404, QStringLiteral("not_found"), QStringLiteral("No such recording."));
    Reply reply;
    reply.ContentType = "application/octet-stream";
    // The raw bytes as appended so far, whether or not the recording has been completed.
    reply.Body = r->Bytes;
    return reply;
}

} // namespace DevServer
