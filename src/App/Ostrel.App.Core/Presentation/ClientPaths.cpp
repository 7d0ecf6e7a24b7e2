/*
 * Finds the parent folder by text alone, without touching the file system.
 */
#include "App/Ostrel.App.Core/Presentation/ClientPaths.h"

namespace Ostrel::App::Core::Presentation {

namespace {

bool IsSeparator(QChar c)
{
    return c == u'\\' || c == u'/';
}

} // namespace

std::optional<QString> ClientPaths::Parent(const QString& path)
{
    qsizetype end = path.size();
    while (end > 0 && IsSeparator(path[end - 1]))
        --end;
    qsizetype separator = end - 1;
    while (separator >= 0 && !IsSeparator(path[separator]))
        --separator;
    if (separator < 0)
        return std::nullopt;
    const QString before = path.left(separator);
    // For C:\Users the cut leaves "C:", so the separator found is put back to give the root C:\.
    if (before.size() == 2 && before[1] == u':')
        return before + path[separator];
    if (!before.isEmpty())
        return before;
    return QStringLiteral("/");
}

} // namespace Ostrel::App::Core::Presentation
