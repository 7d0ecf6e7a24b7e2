/*
 * Finds texts in registered tables, either by domain and key or by trying the code tables in
 * order. A read-write lock guards the registrations only: lookups copy the table pointers under it
 * and read the tables after releasing it. The catalog does not own the tables, so they must
 * outlive every lookup.
 */
#include "TextCatalog.h"

#include "common/Errors.h"
#include "localization/CompositeFormat.h"

#include <QHash>
#include <QList>
#include <QReadWriteLock>

namespace Ostrel::Localization {

namespace {

struct Catalog {
    QReadWriteLock lock;
    QHash<QString, const StringTable*> domains;
    QList<const StringTable*> codes;
};

Catalog& GetCatalog()
{
    static Catalog catalog;
    return catalog;
}

void RequireKey(const QString& qualifiedKey)
{
    if (qualifiedKey.isEmpty())
        throw ArgumentError(QStringLiteral("qualifiedKey"));
}

} // namespace

void TextCatalog::Register(const QString& domain, const StringTable* resources)
{
    if (domain.isEmpty())
        throw ArgumentError(QStringLiteral("domain"));
    if (!resources)
        throw ArgumentError(QStringLiteral("resources"));
    Catalog& catalog = GetCatalog();
    QWriteLocker locker(&catalog.lock);
    catalog.domains.insert(domain, resources);
}

void TextCatalog::RegisterCodes(const StringTable* resources)
{
    if (!resources)
        throw ArgumentError(QStringLiteral("resources"));
    Catalog& catalog = GetCatalog();
    QWriteLocker locker(&catalog.lock);
    catalog.codes.append(resources);
}

QString TextCatalog::Get(const QString& qualifiedKey)
{
    if (auto text = Find(qualifiedKey))
        return *std::move(text);
    return u'[' + qualifiedKey + u']';
}

std::optional<QString> TextCatalog::Find(const QString& qualifiedKey)
{
    RequireKey(qualifiedKey);
    qsizetype dot = qualifiedKey.indexOf(u'.');
    // The split is at the first full stop, so "A.B.C" looks for "B.C" in domain "A". A key without
    // a domain before the stop finds nothing.
    if (dot > 0) {
        const StringTable* table = nullptr;
        {
            Catalog& catalog = GetCatalog();
            QReadLocker locker(&catalog.lock);
            // An unknown domain gives a null pointer, which the test below treats as not found.
            table = catalog.domains.value(qualifiedKey.left(dot));
        }
        if (table) {
            if (auto text = table->Get(qualifiedKey.mid(dot + 1)))
                return text;
        }
    }
    return std::nullopt;
}

LanguageObservable<QString> TextCatalog::Observe(const QString& qualifiedKey)
{
    // Checked here so that an empty key fails at this call and not later, when someone subscribes.
    RequireKey(qualifiedKey);
    // The key is captured by value because the producer runs again long after this call has
    // returned.
    return LanguageObservable<QString>([qualifiedKey] { return Get(qualifiedKey); });
}

QString TextCatalog::Render(const QString& code, const QString& fallback, const std::optional<QStringList>& args)
{
    if (fallback.isNull())
        throw ArgumentError(QStringLiteral("fallback"));
    if (code.isEmpty())
        return fallback;
    QList<const StringTable*> tables;
    {
        Catalog& catalog = GetCatalog();
        QReadLocker locker(&catalog.lock);
        // QList shares its data until one copy changes, so this snapshot is cheap, and a later
        // RegisterCodes does not disturb the loop below.
        tables = catalog.codes;
    }
    for (const StringTable* table : tables) {
        // The first table that has the code decides: if its template cannot be formatted, the
        // fallback is returned and later tables are not tried.
        if (auto templateText = table->Get(code))
            return CompositeFormat(*templateText, args.value_or(QStringList())).value_or(fallback);
    }
    return fallback;
}

} // namespace Ostrel::Localization
