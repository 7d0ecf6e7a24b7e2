#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace Ostrel::Localization {

// Composite formatting of a template: "{0}", "{1}", ... take the arguments in
// order, "{{" and "}}" stand for single braces. Nothing when a placeholder is
// malformed or names an argument that is not there.
std::optional<QString> CompositeFormat(const QString& format, const QStringList& args);

// The same with arguments of any kind: numbers are written in the current
// formatting culture, and "{0:0}" writes a number without decimals (rounded
// half away from zero). Texts take no format. Nothing as above, or for a
// number format other than "0".
std::optional<QString> CompositeFormatValues(const QString& format, const QVariantList& args);

} // namespace Ostrel::Localization
