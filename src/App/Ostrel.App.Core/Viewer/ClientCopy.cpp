/*
 * Turns what was copied on the customer's computer into text the technician can read, and compares
 * two such copies. Describe wraps the Summary that the concrete kind supplies: a text gives its
 * length, a preview and warnings, an image one fixed sentence, a list of files its count. The
 * preview and the hidden-character check share one walk over Unicode values, so both see a
 * surrogate pair as a single value. Equality looks at the dynamic types before it lets SameAs
 * compare the contents.
 */
#include "App/Ostrel.App.Core/Viewer/ClientCopy.h"

#include "localization/CompositeFormat.h"
#include "localization/Texts/ViewerTexts.h"

#include <typeinfo>
#include <utility>

namespace Ostrel::App::Core::Realtime {

using Texts::ViewerTexts;

namespace {

constexpr char32_t Tab = U'\t';
constexpr char32_t LineFeed = U'\n';
constexpr char32_t CarriageReturn = U'\r';

QString Format(const QString& format, const QVariantList& args)
{
    // Falls back to the unfilled pattern when formatting gives no value, so the summary still has
    // its sentence.
    return Localization::CompositeFormatValues(format, args).value_or(format);
}

// Calls visit for each Unicode scalar value of the text; a lone surrogate is
// passed as its own code unit. Visit returns false to stop.
template <typename Visit> void ForEachValue(const QString& text, Visit visit)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        char32_t value = unit;
        // A high surrogate joins only a low one right behind it: D83D DE00 becomes the single
        // value 1F600, and i moves past both units. The size test comes first, so a high surrogate
        // at the very end is passed alone.
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            value = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
            ++i;
        }
        if (!visit(value))
            return;
    }
}

void AppendValue(QString& text, char32_t value)
{
    // Values above FFFF need two UTF-16 units. Preview does not bring lone surrogates here,
    // because IsHidden has already turned them into the replacement sign.
    if (QChar::requiresSurrogates(value)) {
        text += QChar(QChar::highSurrogate(value));
        text += QChar(QChar::lowSurrogate(value));
    } else {
        text += QChar(char16_t(value));
    }
}

} // namespace

QString ClientCopy::Describe() const
{
    return Summary() + QStringLiteral("\n\n") + ViewerTexts::ClientCopyHint();
}

bool ClientCopy::operator==(const ClientCopy& other) const
{
    // The type test has to come first: SameAs casts its argument to its own class without a check.
    return typeid(*this) == typeid(other) && SameAs(other);
}

ClientTextCopy::ClientTextCopy(QString text)
    : m_text(std::move(text))
{
}

bool ClientTextCopy::IsHidden(char32_t value)
{
    // Tab, line feed and carriage return belong to Other_Control as well, so they are let through
    // here before the category test below would hide them.
    switch (value) {
    case Tab:
    case LineFeed:
    case CarriageReturn:
        return false;
    // Hangul and Braille fillers: letters or symbols that draw nothing.
    case 0x115F:
    case 0x1160:
    case 0x2800:
    case 0x3164:
    case 0xFFA0:
        return true;
    default:
        break;
    }
    // Not a scalar value: what it becomes once pasted is up to the target.
    if (value > 0x10FFFF || QChar::isSurrogate(value))
        return true;
    // Separator_Space is not in the list: a no-break space (00A0) counts as visible, while a zero
    // width space (200B), a format character, counts as hidden.
    switch (QChar::category(value)) {
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
        return true;
    default:
        return false;
    }
}

bool ClientTextCopy::HasLineBreak() const
{
    return m_text.contains(u'\r') || m_text.contains(u'\n');
}

bool ClientTextCopy::HasHiddenCharacters() const
{
    bool hidden = false;
    // The walk stops at the first hidden value, so the last answer written is the result; an empty
    // text leaves it false.
    ForEachValue(m_text, [&](char32_t value) {
        hidden = IsHidden(value);
        return !hidden;
    });
    return hidden;
}

QString ClientTextCopy::Preview() const
{
    QString preview;
    int items = 0;
    bool afterCarriageReturn = false;
    ForEachValue(m_text, [&](char32_t value) {
        // A CR LF pair is one line break; its LF adds nothing, not even "…".
        const bool skipped = value == LineFeed && afterCarriageReturn;
        // Updated for skipped values too, so that one CR absorbs one LF at most: CR LF LF shows
        // two line breaks.
        afterCarriageReturn = value == CarriageReturn;
        if (skipped)
            return true;
        // Tested before anything is added, so the ellipsis needs a 201st item: a text of exactly
        // 200 items gets none, even if the last is a CR LF pair.
        if (items == PreviewItems) {
            preview += QChar(0x2026);
            return false;
        }
        if (value == CarriageReturn || value == LineFeed)
            preview += QChar(0x23CE);
        else if (value == Tab)
            preview += u' ';
        else if (IsHidden(value))
            preview += QChar(0xFFFD);
        else
            AppendValue(preview, value);
        ++items;
        return true;
    });
    return preview;
}

QString ClientTextCopy::Summary() const
{
    // This length is in UTF-16 units, not in preview items: the single value 1F600 counts as 2
    // here and as 1 in the preview.
    QString summary = Format(ViewerTexts::ClientCopyText(), { qlonglong(m_text.size()) }) + u'\n' + Preview();
    if (HasLineBreak())
        summary += QStringLiteral("\n\n") + ViewerTexts::ClientCopyLineBreak();
    if (HasHiddenCharacters())
        summary += QStringLiteral("\n\n") + ViewerTexts::ClientCopyHidden();
    return summary;
}

bool ClientTextCopy::SameAs(const ClientCopy& other) const
{
    return m_text == static_cast<const ClientTextCopy&>(other).m_text;
}

ClientImageCopy::ClientImageCopy(QByteArray png)
    : m_png(std::move(png))
{
}

QString ClientImageCopy::Summary() const
{
    return ViewerTexts::ClientCopyImage();
}

bool ClientImageCopy::SameAs(const ClientCopy& other) const
{
    return m_png == static_cast<const ClientImageCopy&>(other).m_png;
}

ClientFilesCopy::ClientFilesCopy(QStringList paths)
    : m_paths(std::move(paths))
{
}

QString ClientFilesCopy::Summary() const
{
    return Format(ViewerTexts::ClientCopyFiles(), { qlonglong(m_paths.size()) });
}

bool ClientFilesCopy::SameAs(const ClientCopy& other) const
{
    return m_paths == static_cast<const ClientFilesCopy&>(other).m_paths;
}

} // namespace Ostrel::App::Core::Realtime
