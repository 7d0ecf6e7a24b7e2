/*
 * Builds, writes, reads and compares messages made of a code, a fallback text and arguments. From
 * and TryRead apply the same rules to plain strings and to JSON: the text is required and cut, a
 * bad code is dropped along with its arguments, and at most MaxArgs arguments are kept. The
 * constructor checks none of this, which is why Write cuts the text and the arguments again.
 */
#include "CodedText.h"

#include "common/Utf16.h"

namespace Ostrel::Contracts::Texts {

namespace {

// Keeps a null argument null, so an absent item reaches StringOrNull in Write as absent rather
// than as text.
QString CutArg(const QString& arg)
{
    return arg.isNull() ? QString() : CodedText::Truncate(arg);
}

} // namespace

// A null code or text is replaced by a literal that is not null; null items inside the arguments
// stay as they are.
CodedText::CodedText(const QString& code, const QString& text, std::optional<QStringList> args)
    : Code(code.isNull() ? QStringLiteral("") : code)
    , Text(text.isNull() ? QStringLiteral("") : text)
    , Args(std::move(args))
{
}

std::optional<CodedText> CodedText::From(const std::optional<QString>& code, const std::optional<QString>& text,
                                         const std::optional<QStringList>& args)
{
    if (!text || text->isNull())
        return std::nullopt;
    if (!IsValidCode(code))
        return CodedText(QString(), Truncate(*text));
    std::optional<QStringList> kept;
    // An empty argument list is stored as no list, which matters to operator==, since that tells
    // an empty list from an absent one.
    if (args && !args->isEmpty()) {
        QStringList list;
        for (qsizetype i = 0; i < args->size() && i < MaxArgs; ++i)
            list.append(CutArg(args->at(i)));
        kept = std::move(list);
    }
    return CodedText(*code, Truncate(*text), std::move(kept));
}

bool CodedText::IsValidCode(const std::optional<QString>& code)
{
    if (!code || code->isEmpty() || code->size() > MaxCodeLength)
        return false;
    for (QChar c : *code) {
        char16_t u = c.unicode();
        // Plain ASCII ranges, because QChar's own letter and digit tests also accept other
        // scripts: "no_access2" passes, "No_access" does not.
        bool ok = (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_';
        if (!ok)
            return false;
    }
    return true;
}

QString CodedText::Truncate(const QString& text)
{
    return Utf16::Cut(text, MaxLength);
}

void CodedText::Write(Json::JsonWriter& writer, QStringView codeName, QStringView textName, QStringView argsName) const
{
    writer.Name(textName).String(Truncate(Text));
    // Without a code the arguments are left out too; TryRead ignores them in that case.
    if (Code.isEmpty())
        return;
    writer.Name(codeName).String(Code);
    if (!Args || Args->isEmpty())
        return;
    writer.Name(argsName).StartArray();
    for (qsizetype i = 0; i < Args->size() && i < MaxArgs; ++i)
        writer.StringOrNull(CutArg(Args->at(i)));
    writer.EndArray();
}

bool CodedText::TryRead(const Json::json& element, std::string_view codeName, std::string_view textName,
                        std::string_view argsName, std::optional<CodedText>& result)
{
    result.reset();
    if (!element.is_object())
        return false;
    auto text = Json::AsString(Json::Member(element, textName));
    if (!text)
        return false;
    QString fallback = Truncate(*text);
    auto code = Json::AsString(Json::Member(element, codeName));
    // An unusable code is no failure: the fallback text alone still makes a result, and the
    // arguments are not looked at.
    if (!code || !IsValidCode(code)) {
        result.emplace(QString(), fallback);
        return true;
    }
    std::optional<QStringList> args;
    const Json::json* array = Json::Member(element, argsName);
    if (array && array->is_array() && !array->empty()) {
        QStringList list;
        for (size_t i = 0; i < array->size() && i < static_cast<size_t>(MaxArgs); ++i) {
            const Json::json& item = (*array)[i];
            // An item that is not a string still takes its place in the list, so the arguments
            // after it keep their positions.
            list.append(item.is_string() ? Truncate(Json::ToQString(item.get_ref<const std::string&>())) : QStringLiteral(""));
        }
        args = std::move(list);
    }
    result.emplace(*code, fallback, std::move(args));
    return true;
}

bool CodedText::operator==(const CodedText& other) const
{
    if (Code != other.Code || Text != other.Text)
        return false;
    if (Args.has_value() != other.Args.has_value())
        return false;
    // Copies of one list share their data and compare equal until one of them is modified and
    // detaches.
    return !Args || Args->isSharedWith(*other.Args);
}

size_t qHash(const CodedText& text, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, text.Code);
    seed = combine(seed, text.Text);
    // Hashes the address of the list data, not the items, to agree with operator==: lists that
    // compare equal share that address and so hash alike.
    seed = combine(seed, text.Args ? reinterpret_cast<quintptr>(text.Args->constData()) : quintptr(0));
    return seed;
}

} // namespace Ostrel::Contracts::Texts
