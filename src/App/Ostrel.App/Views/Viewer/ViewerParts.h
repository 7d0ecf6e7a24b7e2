// What the screen viewer's files share: its catalogue texts and the check
// and enabled states of the named controls it drives.
#pragma once

#include "localization/CompositeFormat.h"
#include "localization/TextCatalog.h"

#include <QQuickItem>
#include <QString>
#include <QStringList>

namespace Ostrel::App::Views::ViewerParts {

inline QString Text(const char* key)
{
    return Localization::TextCatalog::Get(QStringLiteral("ScreenTexts.") + QLatin1String(key));
}

// A text of the catalog with its arguments; the template itself when it
// does not take them.
inline QString Text(const char* key, const QStringList& args)
{
    const QString format = Text(key);
    return Localization::CompositeFormat(format, args).value_or(format);
}

inline QString SessionsText(const char* key, const QStringList& args = {})
{
    const QString format = Localization::TextCatalog::Get(QStringLiteral("SessionsTexts.") + QLatin1String(key));
    return args.isEmpty() ? format : Localization::CompositeFormat(format, args).value_or(format);
}

inline bool Checked(const QQuickItem* item)
{
    return item && item->property("checked").toBool();
}

inline void SetChecked(QQuickItem* item, bool checked)
{
    if (item)
        item->setProperty("checked", checked);
}

inline void SetEnabled(QQuickItem* item, bool enabled)
{
    if (item)
        item->setEnabled(enabled);
}

// Checked becomes unchecked, anything else checked.
inline void Toggle(QQuickItem* item)
{
    if (item)
        item->setProperty("checked", !Checked(item));
}

} // namespace Ostrel::App::Views::ViewerParts
