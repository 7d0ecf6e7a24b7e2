#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace Ostrel::Contracts::Json {

enum class Escaping {
    // Every character outside printable ASCII and the HTML-sensitive ones as \u escapes.
    Default,
    // Only what JSON requires: quote, backslash and control characters.
    Relaxed,
};

// The project's one JSON writer: compact (no white space), members in the order
// written, UTF-8 output.
class JsonWriter {
public:
    explicit JsonWriter(Escaping escaping = Escaping::Default);

    JsonWriter& StartObject();
    JsonWriter& EndObject();
    JsonWriter& StartArray();
    JsonWriter& EndArray();
    JsonWriter& Name(QStringView name);

    JsonWriter& String(QStringView value);
    // A null QString writes JSON null.
    JsonWriter& StringOrNull(const QString& value);
    JsonWriter& Int(int64_t value);
    JsonWriter& UInt(uint64_t value);
    JsonWriter& Double(double value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();
    // An already formed JSON value, written as it stands.
    JsonWriter& Raw(QByteArrayView json);

    // Member shorthands.
    JsonWriter& String(QStringView name, QStringView value) { return Name(name).String(value); }
    JsonWriter& Int(QStringView name, int64_t value) { return Name(name).Int(value); }
    JsonWriter& Bool(QStringView name, bool value) { return Name(name).Bool(value); }

    const QByteArray& Bytes() const { return m_out; }
    QString Text() const { return QString::fromUtf8(m_out); }

    static void AppendEscaped(QByteArray& out, QStringView text, Escaping escaping);

private:
    void BeforeValue();

    Escaping m_escaping;
    QByteArray m_out;
    // One entry per open container: whether it already holds an item.
    std::vector<bool> m_hasItem;
    bool m_afterName = false;
};

} // namespace Ostrel::Contracts::Json
