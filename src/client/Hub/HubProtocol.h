#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace Ostrel::Client::Hub {

// Splits the hub's record-separated text into records. The rest after the
// last separator waits for the next text, but never beyond the limit.
class RecordSplitter {
public:
    static constexpr char Separator = '\x1e';

    explicit RecordSplitter(qsizetype maxBufferedBytes);

    // Hands each complete record to onRecord, which returns false to stop
    // (the rest is dropped then). False when the text left waiting is over
    // the limit; the buffer is then empty.
    bool Append(QByteArrayView text, const std::function<bool(QByteArrayView record)>& onRecord);
    void Clear() { m_buffer.clear(); }
    qsizetype Buffered() const { return m_buffer.size(); }

private:
    qsizetype m_maxBufferedBytes;
    QByteArray m_buffer;
};

// One record of the hub's JSON protocol, read strictly (nesting refused
// beyond the JSON reader's limit). Values are moved out of the parsed text,
// never copied.
struct HubMessage {
    enum Type { Invocation = 1, Completion = 3, Ping = 6, Close = 7 };

    // An object at all: the handshake answer has no type.
    bool IsObject = false;
    // The "type" member when it is an integer.
    std::optional<int> MessageType;
    QString Target;
    QString InvocationId;
    // The "error" member when it is a string.
    std::optional<QString> Error;
    // An invocation's arguments (an array; empty when absent or not an array).
    nlohmann::json Arguments = nlohmann::json::array();
    // A completion's result (null when absent).
    nlohmann::json Result;
    bool AllowReconnect = false;

    static HubMessage Read(QByteArrayView record);
};

} // namespace Ostrel::Client::Hub
