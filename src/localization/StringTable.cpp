/*
 * Serves texts from static tables by key and culture. The constructor wraps each entry and maps
 * its key to a position; Get finds that position and Lookup picks the column for the culture,
 * falling back as needed. Calls without a culture name ask CurrentLanguage each time, so they
 * follow a change of language without any refresh here.
 */
#include "StringTable.h"

#include "localization/CurrentLanguage.h"

#include <string>

namespace Ostrel::Localization {

namespace {

// The generated tables are static data: wrap it without copying.
QString Wrap(const char16_t* text)
{
    // A null pointer stays a null string, which marks a missing text; an empty text is not null
    // and counts as present.
    if (!text)
        return QString();
    return QString::fromRawData(reinterpret_cast<const QChar*>(text),
                                static_cast<qsizetype>(std::char_traits<char16_t>::length(text)));
}

qsizetype CultureColumn(QStringView name)
{
    // The match is exact and case-sensitive, and gives -1 for a name that is not a column.
    return StringTable::Cultures().indexOf(name);
}

} // namespace

StringTable::StringTable(QString baseName, const Entry* entries, size_t count)
    : m_baseName(std::move(baseName))
{
    m_keys.reserve(static_cast<qsizetype>(count));
    m_texts.reserve(static_cast<qsizetype>(count));
    for (size_t i = 0; i < count; ++i) {
        QString key = Wrap(entries[i].Key);
        std::array<QString, CultureCount> texts;
        for (qsizetype c = 0; c < CultureCount; ++c)
            texts[c] = Wrap(entries[i].Texts[c]);
        // Must come before the append, while the size is still this key's position. For a repeated
        // key the hash keeps the last position.
        m_index.insert(key, m_keys.size());
        m_keys.append(key);
        m_texts.append(texts);
    }
}

const QStringList& StringTable::Cultures()
{
    static const QStringList cultures { QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de"),
                                        QStringLiteral("it") };
    return cultures;
}

QString StringTable::Lookup(qsizetype index, const QString& cultureName) const
{
    const auto& texts = m_texts[index];
    qsizetype column = CultureColumn(cultureName);
    if (column < 0) {
        // "de-CH" has no column of its own, so the part before the dash, "de", gives column 2.
        qsizetype dash = cultureName.indexOf(u'-');
        if (dash > 0)
            column = CultureColumn(QStringView(cultureName).left(dash));
    }
    if (column >= 0 && !texts[column].isNull())
        return texts[column];
    return texts[0];
}

std::optional<QString> StringTable::Get(const QString& key, const QString& cultureName) const
{
    auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return std::nullopt;
    return Lookup(*it, cultureName);
}

std::optional<QString> StringTable::Get(const QString& key) const
{
    return Get(key, CurrentLanguage::UiCulture().Name());
}

std::optional<QString> StringTable::GetExact(const QString& key, const QString& cultureName) const
{
    auto it = m_index.constFind(key);
    qsizetype column = CultureColumn(cultureName);
    // The order of the tests matters: the row and column are used only once both are known to
    // exist.
    if (it == m_index.constEnd() || column < 0 || m_texts[*it][column].isNull())
        return std::nullopt;
    return m_texts[*it][column];
}

// The index must be a valid position in Keys(); it is not checked here.
QString StringTable::Text(qsizetype index) const
{
    return Lookup(index, CurrentLanguage::UiCulture().Name());
}

} // namespace Ostrel::Localization
