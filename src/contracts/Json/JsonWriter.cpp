/*
 * Builds JSON text by appending to one buffer, placing the commas itself. Each value and each name
 * first goes through BeforeValue, which relies on a stack with one flag per open container and on
 * a mark left by Name. Callers must pair every start with its end and follow each name with
 * exactly one value, since the order of calls is not checked.
 */
#include "JsonWriter.h"

#include <charconv>
#include <cmath>

namespace Ostrel::Contracts::Json {

namespace {

const char kHex[] = "0123456789ABCDEF";

void AppendUnicodeEscape(QByteArray& out, char16_t unit)
{
    out += "\\u";
    out += kHex[(unit >> 12) & 0xF];
    out += kHex[(unit >> 8) & 0xF];
    out += kHex[(unit >> 4) & 0xF];
    out += kHex[unit & 0xF];
}

bool IsHtmlSensitive(char16_t c)
{
    switch (c) {
    case u'"':
    case u'&':
    case u'\'':
    case u'+':
    case u'<':
    case u'>':
    case u'`':
        return true;
    default:
        return false;
    }
}

// Appends one code point as UTF-8.
void AppendUtf8(QByteArray& out, char32_t cp)
{
    // U+1F600 takes the last branch and gives F0 9F 98 80. Callers pass no surrogates, which have
    // no UTF-8 form.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Shared by both escapings. The quote is absent because each writes it differently.
bool AppendShortEscape(QByteArray& out, char16_t c)
{
    switch (c) {
    case u'\\': out += "\\\\"; return true;
    case u'\n': out += "\\n"; return true;
    case u'\r': out += "\\r"; return true;
    case u'\t': out += "\\t"; return true;
    case u'\b': out += "\\b"; return true;
    case u'\f': out += "\\f"; return true;
    default: return false;
    }
}

} // namespace

void JsonWriter::AppendEscaped(QByteArray& out, QStringView text, Escaping escaping)
{
    out += '"';
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = text[i].unicode();
        if (AppendShortEscape(out, c))
            continue;
        if (escaping == Escaping::Default) {
            if (c >= 0x20 && c < 0x7F && !IsHtmlSensitive(c))
                out += static_cast<char>(c);
            else if (QChar::isSurrogate(c) && !(QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate())
                     && !(QChar::isLowSurrogate(c) && i > 0 && text[i - 1].isHighSurrogate()))
                AppendUnicodeEscape(out, 0xFFFD); // a lone surrogate has no character
            else
                AppendUnicodeEscape(out, c);
            continue;
        }
        // Relaxed: quote and control characters escaped, the rest as UTF-8.
        if (c == u'"') {
            out += "\\\"";
        } else if (c < 0x20) {
            AppendUnicodeEscape(out, c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            AppendUtf8(out, QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            // The low half went out with the high one; without this step it would be written again
            // as U+FFFD.
            ++i;
        } else if (QChar::isSurrogate(c)) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, c);
        }
    }
    out += '"';
}

JsonWriter::JsonWriter(Escaping escaping)
    : m_escaping(escaping)
{
}

void JsonWriter::BeforeValue()
{
    // The comma, if any, was written before the name, so the value adds none. In {"a":1,"b":2} the
    // name a finds the flag false, 1 only clears the mark, and the name b finds the flag true and
    // writes the comma.
    if (m_afterName) {
        m_afterName = false;
        return;
    }
    // Outside any container there is nothing to separate.
    if (!m_hasItem.empty()) {
        if (m_hasItem.back())
            m_out += ',';
        m_hasItem.back() = true;
    }
}

JsonWriter& JsonWriter::StartObject()
{
    BeforeValue();
    m_out += '{';
    // Pushed after BeforeValue, which has to update the enclosing container's flag, not this
    // one's.
    m_hasItem.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndObject()
{
    m_out += '}';
    if (!m_hasItem.empty())
        m_hasItem.pop_back();
    return *this;
}

JsonWriter& JsonWriter::StartArray()
{
    BeforeValue();
    m_out += '[';
    m_hasItem.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndArray()
{
    m_out += ']';
    if (!m_hasItem.empty())
        m_hasItem.pop_back();
    return *this;
}

JsonWriter& JsonWriter::Name(QStringView name)
{
    BeforeValue();
    AppendEscaped(m_out, name, m_escaping);
    m_out += ':';
    // Set after BeforeValue, which would otherwise take the name itself for the value and skip its
    // comma.
    m_afterName = true;
    return *this;
}

JsonWriter& JsonWriter::String(QStringView value)
{
    BeforeValue();
    AppendEscaped(m_out, value, m_escaping);
    return *this;
}

JsonWriter& JsonWriter::StringOrNull(const QString& value)
{
    // Only a null QString becomes null; an empty one is written as "".
    return value.isNull() ? Null() : String(value);
}

JsonWriter& JsonWriter::Int(int64_t value)
{
    BeforeValue();
    m_out += QByteArray::number(static_cast<qlonglong>(value));
    return *this;
}

JsonWriter& JsonWriter::UInt(uint64_t value)
{
    BeforeValue();
    m_out += QByteArray::number(static_cast<qulonglong>(value));
    return *this;
}

JsonWriter& JsonWriter::Double(double value)
{
    BeforeValue();
    // JSON has no infinity or NaN, so 0 stands in and the text stays valid.
    if (!std::isfinite(value)) {
        m_out += '0';
        return *this;
    }
    // Shortest text that reads back as the same double, locale-independent.
    char buffer[32];
    // The longest shortest form of a double has 24 characters, so 32 are enough. A whole number
    // loses its fraction: 2.0 is written as 2.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr - buffer);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value)
{
    BeforeValue();
    m_out += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null()
{
    BeforeValue();
    m_out += "null";
    return *this;
}

JsonWriter& JsonWriter::Raw(QByteArrayView json)
{
    BeforeValue();
    // Copied unchecked and unescaped, so the caller must pass exactly one complete JSON value.
    m_out += json;
    return *this;
}

} // namespace Ostrel::Contracts::Json
