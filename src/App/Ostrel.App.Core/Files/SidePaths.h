#pragma once

#include <QChar>
#include <QString>

namespace Ostrel::App::Core::Files {

// Paths of either computer: a Windows customer's use backslashes, ours "/".
class SidePaths {
public:
    // The backslash for a drive path ("C:..."), a network path ("\\...") or a
    // path holding one; otherwise "/".
    static QChar SeparatorOf(const QString& path);
    // The name is taken as it is.
    static QString Combine(const QString& folder, const QString& name);
    // The last segment, trailing separators of either kind ignored.
    static QString NameOf(const QString& path);
};

} // namespace Ostrel::App::Core::Files
