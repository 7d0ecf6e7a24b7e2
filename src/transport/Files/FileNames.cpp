/*
 * Turns a name received from another computer into one that can be created locally, then finds a
 * free path for it. Sanitize works in a fixed order: last component, characters, ends, reserved or
 * hidden names, and length last, because the earlier steps can still change the size. Unique does
 * not clean the name it is given; it only probes the disk and adds a number.
 */
#include "FileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QUuid>

namespace Ostrel::Transport {

namespace {

const QString Fallback = QStringLiteral("fichier");

// Windows reserves these names whatever extension follows, so the caller passes only the part
// before the first dot. Case is ignored: "com1" matches "COM1".
bool IsReservedDeviceName(const QString& stem)
{
    static const QStringList names = [] {
        QStringList list { QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL"),
            QStringLiteral("CONIN$"), QStringLiteral("CONOUT$") };
        for (const QString& port : { QStringLiteral("COM"), QStringLiteral("LPT") }) {
            for (int digit = 0; digit <= 9; ++digit)
                list.append(port + QString::number(digit));
            for (const QChar superscript : { QChar(0x00B9), QChar(0x00B2), QChar(0x00B3) })
                list.append(port + superscript);
        }
        return list;
    }();
    return names.contains(stem, Qt::CaseInsensitive);
}

// Slash and backslash are not listed because Sanitize has already cut the name after the last of
// them.
bool IsReplaced(char32_t c)
{
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F))
        return true;
    switch (c) {
    case U'"':
    case U'*':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'|':
        return true;
    default:
        return false;
    }
}

void TrimDotsAndSpacesAtEnd(QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1] == QLatin1Char('.') || text[end - 1] == QLatin1Char(' ')))
        --end;
    text.truncate(end);
}

QString TrimmedEnd(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    return text.left(end);
}

// Counts the bytes without encoding the text: "é" gives 2, "€" gives 3 and a surrogate pair 4. A
// lone surrogate counts as 3, the size of U+FFFD.
qsizetype Utf8Bytes(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80)
            bytes += 1;
        else if (unit < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

// The longest start of the text that keeps to both limits, cut between two
// characters as the reader sees them (a base and its combining marks stay
// together); between two code points when even the first such character is
// too long.
QString CutAtCharacter(const QString& text, qsizetype maxUnits, qsizetype maxBytes)
{
    qsizetype kept = 0;
    qsizetype bytes = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
        // Only the newest character is measured, from the last accepted boundary, so the running
        // total never counts a part twice.
        bytes += Utf8Bytes(QStringView(text).sliced(kept, at - kept));
        if (at > maxUnits || bytes > maxBytes)
            break;
        kept = at;
    }
    if (kept == 0) {
        bytes = 0;
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype units = text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
            bytes += Utf8Bytes(QStringView(text).sliced(at, units));
            if (at + units > maxUnits || bytes > maxBytes)
                break;
            at += units;
            kept = at;
        }
    }
    return text.left(kept);
}

// exists() follows links and is false for one whose target is gone, so isSymLink() is needed to
// see that the name is in use.
bool Taken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QString FileNames::Sanitize(const QString& name)
{
    // Both separators count, whichever system the name comes from: "a\b/c.txt" gives "c.txt". A
    // name ending in a separator leaves nothing and becomes the fallback.
    const qsizetype separator = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const QString last = separator >= 0 ? name.mid(separator + 1) : name;

    QString cleaned;
    cleaned.reserve(last.size());
    for (qsizetype i = 0; i < last.size(); ++i) {
        char32_t c = last[i].unicode();
        qsizetype units = 1;
        if (last[i].isHighSurrogate() && i + 1 < last.size() && last[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(last[i], last[i + 1]);
            units = 2;
        }
        // Format characters, such as the right-to-left override, are dropped without a substitute
        // because they are invisible and can make a name display differently from what it is.
        if (QChar::category(c) == QChar::Other_Format) {
        } else if (IsReplaced(c)) {
            cleaned.append(QLatin1Char('_'));
        } else {
            cleaned.append(last.mid(i, units));
        }
        i += units - 1;
    }

    QString result = cleaned.trimmed();
    TrimDotsAndSpacesAtEnd(result);
    if (result.isEmpty())
        return Fallback;

    const qsizetype firstDot = result.indexOf(QLatin1Char('.'));
    // The end of the stem is trimmed so that "CON .txt" is still recognized as "CON". A hidden
    // name such as ".profile" becomes "_.profile".
    const QString stem = TrimmedEnd(firstDot >= 0 ? result.left(firstDot) : result);
    if (IsReservedDeviceName(stem) || result.startsWith(QLatin1Char('.')))
        result.prepend(QLatin1Char('_'));

    if (result.size() > MaxLength || Utf8Bytes(result) > MaxBytes) {
        const qsizetype lastDot = result.lastIndexOf(QLatin1Char('.'));
        QString extension;
        // The length includes the dot. A longer ending is treated as part of the name and cut with
        // it.
        if (lastDot >= 0 && result.size() - lastDot <= MaxExtensionLength)
            extension = result.mid(lastDot);
        // The extension's share is taken off first: 250 ASCII letters followed by ".pdf" keep 196
        // letters, 200 units in all.
        QString rest = CutAtCharacter(extension.isEmpty() ? result : result.left(lastDot), MaxLength - extension.size(),
                                      MaxBytes - Utf8Bytes(extension));
        TrimDotsAndSpacesAtEnd(rest);
        // Never a bare extension, which would be a hidden name.
        if (rest.isEmpty())
            rest = Fallback;
        result = rest + extension;
    }
    return result;
}

QString FileNames::Unique(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    const QString first = dir.absoluteFilePath(name);
    if (!Taken(first))
        return first;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot >= 0 ? name.left(dot) : name;
    const QString extension = dot >= 0 ? name.mid(dot) : QString();
    // Numbering starts at 2 and goes before the last dot: "a.tar.gz" becomes "a.tar (2).gz".
    for (int n = 2; n <= 9999; ++n) {
        const QString candidate = dir.absoluteFilePath(stem + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')') + extension);
        if (!Taken(candidate))
            return candidate;
    }
    // With every number taken, a random id stands in for it, without another look at the disk.
    return dir.absoluteFilePath(stem + QStringLiteral(" (") + QUuid::createUuid().toString(QUuid::Id128) + QLatin1Char(')') + extension);
}

} // namespace Ostrel::Transport
