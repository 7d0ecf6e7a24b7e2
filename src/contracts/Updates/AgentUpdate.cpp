/*
 * Parses version texts and decides whether an offered version is newer than the current one.
 * TryParse drops a suffix and hands the rest to ParseVersion, which splits it at the dots and
 * reads each part with ParseComponent. IsNewer parses both texts this way and compares the results
 * through the ordering of VersionNumber. IsPlainVersion is a separate, stricter test on the raw
 * text and converts no numbers.
 */
#include "AgentUpdate.h"

#include <QList>

#include <limits>

namespace Ostrel::Contracts::Agent {

namespace {

bool IsWhite(QChar c)
{
    char16_t u = c.unicode();
    // The range runs from U+0009 to U+000D: tab, line feed, vertical tab, form feed and carriage
    // return.
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

// An integer from 0 to 2147483647; white space around it and a leading "+"
// are tolerated.
std::optional<int32_t> ParseComponent(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && IsWhite(text[begin]))
        ++begin;
    while (end > begin && IsWhite(text[end - 1]))
        --end;
    if (begin < end && text[begin] == u'+')
        ++begin;
    if (begin == end)
        return std::nullopt;
    int64_t value = 0;
    for (qsizetype i = begin; i < end; ++i) {
        char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // Checked after each digit, so the 64-bit value cannot overflow itself: before a step it
        // is at most 2147483647, and ten times that plus 9 still fits.
        if (value > std::numeric_limits<int32_t>::max())
            return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

std::optional<VersionNumber> ParseVersion(QStringView text)
{
    QList<QStringView> parts = text.split(u'.');
    if (parts.size() < 2 || parts.size() > 4)
        return std::nullopt;
    int32_t values[4] = {};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        auto value = ParseComponent(parts[i]);
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    VersionNumber version { values[0], values[1], std::nullopt, std::nullopt };
    if (parts.size() > 2)
        version.Build = values[2];
    if (parts.size() > 3)
        version.Revision = values[3];
    return version;
}

} // namespace

bool AgentUpdate::TryParse(const std::optional<QString>& text, VersionNumber& version)
{
    version = VersionNumber {};
    if (!text || text->trimmed().isEmpty())
        return false;
    QStringView rest(*text);
    // The text is cut at the first of either sign: "1.4.2-beta+7" becomes "1.4.2".
    qsizetype suffix = 0;
    while (suffix < rest.size() && rest[suffix] != u'+' && rest[suffix] != u'-')
        ++suffix;
    // A sign in first place is part of the number (and refused there).
    if (suffix > 0 && suffix < rest.size())
        rest = rest.left(suffix);
    auto parsed = ParseVersion(rest);
    if (!parsed)
        return false;
    version = *parsed;
    return true;
}

bool AgentUpdate::IsPlainVersion(const std::optional<QString>& text)
{
    if (!text || text->isEmpty() || text->size() > 32)
        return false;
    QList<QStringView> parts = QStringView(*text).split(u'.');
    if (parts.size() != 3)
        return false;
    for (QStringView part : parts) {
        // Nine digits reach at most 999999999, which fits int32_t, so a text that passes here also
        // parses in TryParse.
        if (part.isEmpty() || part.size() > 9)
            return false;
        for (QChar c : part) {
            if (c < u'0' || c > u'9')
                return false;
        }
    }
    return true;
}

bool AgentUpdate::IsNewer(const std::optional<QString>& offered, const std::optional<QString>& current)
{
    VersionNumber offeredVersion, currentVersion;
    // The offer is tested first, so two unreadable texts give false.
    if (!TryParse(offered, offeredVersion))
        return false;
    if (!TryParse(current, currentVersion))
        return true;
    // Suffixes are gone by now, so 1.2.3 is not newer than 1.2.3-beta: the two compare equal.
    return currentVersion < offeredVersion;
}

} // namespace Ostrel::Contracts::Agent
