/*
 * Maps language tags to four static objects and picks the UI language and the formatting culture
 * from them. Resolve and FormatCulture both go through FromTag, which hands out pointers to those
 * same objects, so comparing addresses is enough.
 */
#include "AppLanguage.h"

#include "common/Errors.h"

namespace Ostrel::Localization {

const AppLanguage AppLanguage::English("en", u"English");
const AppLanguage AppLanguage::French("fr", u"Français");
const AppLanguage AppLanguage::German("de", u"Deutsch");
const AppLanguage AppLanguage::Italian("it", u"Italiano");

AppLanguage::AppLanguage(const char* code, const char16_t* nativeName)
    : m_code(QString::fromLatin1(code))
    , m_nativeName(QString::fromUtf16(nativeName))
{
}

const QList<const AppLanguage*>& AppLanguage::All()
{
    static const QList<const AppLanguage*> all { &English, &French, &German, &Italian };
    return all;
}

const AppLanguage* AppLanguage::FromTag(const std::optional<QString>& tag)
{
    if (!tag)
        return nullptr;
    QString text = tag->trimmed();
    if (text.isEmpty())
        return nullptr;
    // Drops the encoding and modifier of a POSIX name at the first "." or "@": "de_CH.UTF-8"
    // becomes "de_CH", and the scan below then leaves "de".
    qsizetype cut = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'.' || text[i] == u'@') {
            cut = i;
            break;
        }
    }
    if (cut >= 0)
        text.truncate(cut);
    qsizetype end = 0;
    while (end < text.size() && text[end] != u'-' && text[end] != u'_')
        ++end;
    QString primary = text.left(end);
    // Invariant lower-casing: ASCII only, so that no locale rule applies.
    for (QChar& c : primary) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    // Swiss German has its own primary code, which equals none of the four and would otherwise
    // find no language.
    if (primary == u"gsw")
        return &German;
    for (const AppLanguage* language : All()) {
        if (language->Code() == primary)
            return language;
    }
    return nullptr;
}

const AppLanguage& AppLanguage::Resolve(const std::optional<QString>& preference, const QStringList* systemTags)
{
    if (!systemTags)
        throw ArgumentError(QStringLiteral("systemTags"));
    // A preference that is absent or maps to nothing is no error; the system tags are then tried
    // in their order.
    if (const AppLanguage* preferred = FromTag(preference))
        return *preferred;
    for (const QString& tag : *systemTags) {
        if (const AppLanguage* language = FromTag(tag))
            return *language;
    }
    return English;
}

Culture AppLanguage::FormatCulture(const Culture* systemCulture) const
{
    if (!systemCulture)
        throw ArgumentError(QStringLiteral("systemCulture"));
    // The system culture is kept only if it has this language and names a region. For German,
    // "de-AT" is kept, while "de" and "fr-FR" both give "de-CH".
    if (FromTag(systemCulture->Name()) == this && systemCulture->Name().contains(u'-'))
        return *systemCulture;
    return Culture(m_code + QStringLiteral("-CH"));
}

} // namespace Ostrel::Localization
