/*
 * Turns the hub's text stream into messages in two steps: RecordSplitter gathers text and hands
 * out each piece that ends in a separator, and HubMessage::Read parses one such piece. Read does
 * not report a bad record by an error; it leaves IsObject false or MessageType empty, which the
 * caller must check.
 */
#include "client/Hub/HubProtocol.h"

#include "contracts/Json/JsonRead.h"

namespace Ostrel::Client::Hub {

namespace {

QString Text(const nlohmann::json& json, const char* name)
{
    const auto it = json.find(name);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

RecordSplitter::RecordSplitter(qsizetype maxBufferedBytes)
    : m_maxBufferedBytes(maxBufferedBytes)
{
}

bool RecordSplitter::Append(QByteArrayView text, const std::function<bool(QByteArrayView)>& onRecord)
{
    m_buffer.append(text.data(), text.size());
    qsizetype start = 0;
    qsizetype end;
    // One pass over the buffer, however many records it holds.
    while ((end = m_buffer.indexOf(Separator, start)) >= 0) {
        // A copy, so the record stays valid if the callback clears the buffer.
        const QByteArray record = m_buffer.sliced(start, end - start);
        start = end + 1;
        if (!onRecord(record)) {
            m_buffer.clear();
            return true;
        }
    }
    m_buffer.remove(0, std::min(start, m_buffer.size()));
    // Only the unfinished rest is measured, after the complete records were handed out. With a
    // limit of 10, a rest of 10 bytes waits and one of 11 fails.
    if (m_buffer.size() > m_maxBufferedBytes) {
        m_buffer.clear();
        return false;
    }
    return true;
}

HubMessage HubMessage::Read(QByteArrayView record)
{
    HubMessage message;
    auto parsed = Contracts::Json::Parse(record);
    if (!parsed || !parsed->is_object())
        return message;
    nlohmann::json& json = *parsed;
    message.IsObject = true;
    if (const auto type = json.find("type"); type != json.end() && type->is_number_integer()) {
        const auto value = type->get<long long>();
        // Without the range check 4294967302 would narrow to 6 and pass for a ping.
        if (value >= INT_MIN && value <= INT_MAX)
            message.MessageType = static_cast<int>(value);
    }
    message.Target = Text(json, "target");
    message.InvocationId = Text(json, "invocationId");
    if (const auto error = json.find("error"); error != json.end() && error->is_string())
        message.Error = QString::fromStdString(error->get<std::string>());
    if (const auto arguments = json.find("arguments"); arguments != json.end() && arguments->is_array())
        message.Arguments = std::move(*arguments);
    if (const auto result = json.find("result"); result != json.end())
        message.Result = std::move(*result);
    if (const auto allow = json.find("allowReconnect"); allow != json.end() && allow->is_boolean())
        message.AllowReconnect = allow->get<bool>();
    return message;
}

} // namespace Ostrel::Client::Hub
