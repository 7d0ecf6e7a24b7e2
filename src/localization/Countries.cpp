/*
 * Serves country rows from an embedded text resource. The first call to All or Find parses it into
 * a list plus a hash from folded code to row position; later calls only read. The rows do not
 * change after that, which keeps the pointers Find returns valid.
 */
#include "localization/Countries.h"

#include "common/Errors.h"

#include <QFile>
#include <QHash>

namespace Ostrel::Localization {

namespace {

// Ordinal case folding of one code unit at a time, so a code never matches
// through a multi-character mapping (the upper case of "ß" is "SS").
QString FoldCase(const QString& code)
{
    QString folded(code.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < code.size(); ++i)
        folded[i] = code[i].toUpper();
    return folded;
}

struct Table {
    QList<Country> Rows;
    QHash<QString, qsizetype> ByCode;

    Table()
    {
        QFile file(QStringLiteral(":/Ostrel/Localization/Countries.txt"));
        if (!file.open(QIODevice::ReadOnly))
            throw InvalidOperation(QStringLiteral("The country table is not embedded."));
        const QString text = QString::fromUtf8(file.readAll());
        for (const QStringView line : QStringView(text).split(u'\n')) {
            const QStringView row = line.trimmed();
            if (row.isEmpty() || row.startsWith(u'#'))
                continue;
            const QList<QStringView> cells = row.split(u'|');
            // Splitting keeps empty cells, so a row with a blank name still counts six; a missing
            // or extra "|" stops the whole load.
            if (cells.size() != 6)
                throw InvalidOperation(QStringLiteral("Malformed country row: ") + row.toString());
            Rows.append(Country{ cells[0].toString(), cells[1].toString(), cells[2].toString(),
                                 cells[3].toString(), cells[4].toString(), cells[5].toString() });
        }
        // Stores positions, not pointers, so the index does not depend on where the list keeps its
        // rows. If a code occurs twice, the later row replaces the earlier one in the hash.
        for (qsizetype i = 0; i < Rows.size(); ++i)
            ByCode.insert(FoldCase(Rows[i].Code), i);
    }
};

const Table& TheTable()
{
    // The language runs this initialization once, even with several threads. If the constructor
    // throws, the next call tries again.
    static const Table table;
    return table;
}

} // namespace

const QList<Country>& Countries::All()
{
    return TheTable().Rows;
}

const Country* Countries::Find(const QString& code)
{
    if (code.isNull())
        return nullptr;
    const Table& table = TheTable();
    // Must fold exactly as the table did when filling the hash: " ch " is trimmed and becomes
    // "CH".
    const auto found = table.ByCode.constFind(FoldCase(code.trimmed()));
    return found == table.ByCode.cend() ? nullptr : &table.Rows[*found];
}

} // namespace Ostrel::Localization
