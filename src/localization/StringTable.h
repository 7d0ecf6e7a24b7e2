#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace Ostrel::Localization {

// The texts of one table by key, one set per culture: English (the neutral
// set), French, German and Italian. Keys are case-sensitive. The generated
// table classes hold one each; the data it is built from must outlive it.
class StringTable {
public:
    static constexpr qsizetype CultureCount = 4;
    // A key and its texts in the order of Cultures(); null where a set lacks the key.
    struct Entry {
        const char16_t* Key;
        std::array<const char16_t*, CultureCount> Texts;
    };

    StringTable(QString baseName, const Entry* entries, size_t count);
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // "en", "fr", "de", "it".
    static const QStringList& Cultures();

    // Namespace and class of the table, dot-separated ("Ostrel.App.Texts.ShellTexts").
    const QString& BaseName() const { return m_baseName; }
    // The keys in the order of the data file.
    const QStringList& Keys() const { return m_keys; }

    // The text of a key for a culture name: the culture, then its neutral
    // language ("fr-CH" tries "fr"), then English. Nothing for an unknown key.
    std::optional<QString> Get(const QString& key, const QString& cultureName) const;
    // The same in the current UI culture.
    std::optional<QString> Get(const QString& key) const;
    // The text of one culture's own set, without falling back.
    std::optional<QString> GetExact(const QString& key, const QString& cultureName) const;

    // The text of the key at a position of Keys(), in the current UI culture.
    QString Text(qsizetype index) const;

private:
    QString Lookup(qsizetype index, const QString& cultureName) const;

    QString m_baseName;
    QStringList m_keys;
    QList<std::array<QString, CultureCount>> m_texts;
    QHash<QString, qsizetype> m_index;
};

} // namespace Ostrel::Localization
