/*
 * Loads the embedded font files into Qt's font database and remembers which families each
 * collection brought. Registration fills the map that the collection queries read, so before it
 * they find nothing. Availability is asked of the font database itself instead.
 */
#include "App/Ostrel.App/Themes/ThemeFonts.h"

#include "common/Trace.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>

namespace Ostrel::App::Themes {

namespace {

QHash<QString, QStringList>& Collections()
{
    static QHash<QString, QStringList> collections;
    return collections;
}

int AddFolder(const QString& collection, const QString& folder)
{
    int loaded = 0;
    // Makes the collection's entry even if no file loads. Sorting the files by name below keeps
    // the family order the same on each run, which matters because the first family becomes the
    // application font.
    auto& families = Collections()[collection];
    const auto files = QDir(folder).entryList({QStringLiteral("*.woff"), QStringLiteral("*.otf"), QStringLiteral("*.ttf")},
                                              QDir::Files, QDir::Name);
    for (const auto& file : files) {
        const int id = QFontDatabase::addApplicationFont(folder + u'/' + file);
        if (id < 0) {
            Ostrel::Trace(QStringLiteral("Police non chargée : ") + file);
            continue;
        }
        ++loaded;
        for (const auto& family : QFontDatabase::applicationFontFamilies(id)) {
            // Several files, such as the weights of one family, can report the same name; it is
            // kept once.
            if (!families.contains(family))
                families.append(family);
        }
    }
    return loaded;
}

} // namespace

int ThemeFonts::Register()
{
    // A static's initialiser runs once, so later calls just return the stored count.
    static const int loaded = AddFolder(QStringLiteral("assets:Fonts"), QStringLiteral(":/Ostrel/App/Assets/Fonts"))
                              + AddFolder(QStringLiteral("fonts:Inter"), QStringLiteral(":/Ostrel/App/Themes/Fonts/Inter"));
    return loaded;
}

void ThemeFonts::ApplyToApplication()
{
    Register();
    // Starts from the current font, so that only the family changes and its size and other
    // settings stay.
    QFont font = QGuiApplication::font();
    const QStringList inter = Families(QStringLiteral("fonts:Inter"));
    if (!inter.isEmpty())
        font.setFamily(inter.first());
    QGuiApplication::setFont(font);
}

QStringList ThemeFonts::Families(const QString& collection)
{
    return Collections().value(collection);
}

bool ThemeFonts::IsInCollection(const QString& collection, const QString& family)
{
    return Collections().value(collection).contains(family, Qt::CaseInsensitive);
}

bool ThemeFonts::IsAvailable(const QString& family)
{
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

} // namespace Ostrel::App::Themes
