#pragma once

#include "contracts/Json/JsonRead.h"
#include "contracts/Json/JsonWriter.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

namespace Ostrel::Contracts::Texts {

// A message with a stable code that the console renders in its own language,
// a fallback text, and up to four arguments. An absent item of `Args` is a
// null QString.
struct CodedText {
    static constexpr qsizetype MaxLength = 300;
    static constexpr qsizetype MaxCodeLength = 64;
    static constexpr qsizetype MaxArgs = 4;

    QString Code;
    QString Text;
    std::optional<QStringList> Args;

    // As given, no check and no cut (a null text counts as empty).
    CodedText(const QString& code, const QString& text, std::optional<QStringList> args = std::nullopt);

    // Validating factory: nothing for an absent text; arguments only with a valid code.
    static std::optional<CodedText> From(const std::optional<QString>& code, const std::optional<QString>& text,
                                         const std::optional<QStringList>& args);
    static bool IsValidCode(const std::optional<QString>& code);
    static QString Truncate(const QString& text);

    // Writes up to three members (text, code, arguments) into the object the
    // writer stands in.
    void Write(Json::JsonWriter& writer, QStringView codeName, QStringView textName, QStringView argsName) const;
    static bool TryRead(const Json::json& element, std::string_view codeName, std::string_view textName,
                        std::string_view argsName, std::optional<CodedText>& result);

    QString ToString() const { return Text; }

    // Argument lists compare by identity: equal items in separate lists differ.
    bool operator==(const CodedText& other) const;
};

size_t qHash(const CodedText& text, size_t seed = 0) noexcept;

} // namespace Ostrel::Contracts::Texts
