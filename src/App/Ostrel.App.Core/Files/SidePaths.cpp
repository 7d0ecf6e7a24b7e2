/*
 * Joins and splits path strings of either computer by their characters alone, without asking a
 * file system; Combine takes its separator from SeparatorOf, while NameOf accepts both kinds.
 */
#include "SidePaths.h"

namespace Ostrel::App::Core::Files {

QChar SidePaths::SeparatorOf(const QString& path)
{
    const QChar backslash(u'\\');
    if (path.size() >= 2 && (path[1] == u':' || (path[0] == backslash && path[1] == backslash)))
        return backslash;
    return path.contains(backslash) ? backslash : QChar(u'/');
}

QString SidePaths::Combine(const QString& folder, const QString& name)
{
    const QChar separator = SeparatorOf(folder);
    if (folder.endsWith(separator))
        return folder + name;
    return folder + separator + name;
}

QString SidePaths::NameOf(const QString& path)
{
    qsizetype end = path.size();
    // "C:\Data\" loses its last backslash and gives "Data"; a path made only of separators, such
    // as "/", gives an empty name.
    while (end > 0 && (path[end - 1] == u'\\' || path[end - 1] == u'/'))
        --end;
    const QStringView trimmed = QStringView(path).left(end);
    const qsizetype last = std::max(trimmed.lastIndexOf(u'\\'), trimmed.lastIndexOf(u'/'));
    return (last < 0 ? trimmed : trimmed.mid(last + 1)).toString();
}

} // namespace Ostrel::App::Core::Files
