#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel::Localization {

// Composite formatting of a template: "{0}", "{1}", ... take the arguments in
// order, "{{" and "}}" stand for single braces. Nothing when a placeholder is
// malformed or names an argument that is not there.
std::optional<QString> CompositeFormat(const QString& format, const QStringList& args);

} // namespace Ostrel::Localization
