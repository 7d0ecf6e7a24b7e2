// Renders QML scenes of the themes under each theme variant to PNG files.
#include "App/Ostrel.App/Themes/AppThemes.h"
#include "App/Ostrel.App/Themes/ThemeFonts.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"

#include <QDir>
#include <QGuiApplication>
#include <QHoverEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)

using namespace Ostrel::App::Themes;

namespace {

// A probe's name: its own, or for a popup's item the popup's.
QString ProbeName(QQuickItem* item)
{
    if (!item->objectName().isEmpty())
        return item->objectName();
    QObject* owner = item->parent();
    if (owner && !qobject_cast<QQuickItem*>(owner) && owner->inherits("QQuickPopup")) {
        // the popup's own item, which holds its background, content, header and footer
        auto* content = owner->property("contentItem").value<QQuickItem*>();
        if (content && content->parentItem() == item)
            return owner->objectName();
    }
    return {};
}

// Every item whose objectName starts with "probe", in tree order.
void FindProbes(QQuickItem* item, QList<QQuickItem*>& probes)
{
    if (ProbeName(item).startsWith(QStringLiteral("probe")))
        probes.append(item);
    for (QQuickItem* child : item->childItems())
        FindProbes(child, probes);
}

// Popups live under the window's overlay, outside the scene's own tree.
QList<QQuickItem*> Probes(QQuickWindow& window)
{
    QList<QQuickItem*> probes;
    FindProbes(window.contentItem(), probes);
    return probes;
}

void Settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void SendMouse(QQuickWindow& window, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, at, window.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
}

void SendHover(QQuickWindow& window, QPointF from, QPointF to)
{
    QHoverEvent hover(QEvent::HoverMove, to, window.mapToGlobal(to), from);
    QCoreApplication::sendEvent(&window, &hover);
}

// Leaves the pointer outside the window, nothing pressed and no focus.
void Reset(QQuickWindow& window, QPointF& pointer)
{
    const QPointF away(-50, -50);
    SendMouse(window, QEvent::MouseMove, away, Qt::NoButton, Qt::NoButton);
    SendHover(window, pointer, away);
    pointer = away;
    // the focus goes to an empty item of its own, away from every control
    static QPointer<QQuickItem> sink;
    if (!sink || sink->window() != &window) {
        sink = new QQuickItem(window.contentItem());
        sink->setObjectName(QStringLiteral("themeshotsFocusSink"));
    }
    sink->forceActiveFocus(Qt::OtherFocusReason);
    Settle();
}

QImage Crop(QQuickWindow& window, QQuickItem* probe)
{
    const int margin = 8;
    const QRectF box = probe->mapRectToScene(QRectF(0, 0, probe->width(), probe->height()));
    const QImage whole = window.grabWindow();
    const qreal dpr = whole.devicePixelRatio();
    QRect crop = QRectF(box.x() - margin, box.y() - margin, box.width() + 2 * margin, box.height() + 2 * margin).toAlignedRect();
    crop = QRect(crop.topLeft() * dpr, crop.size() * dpr).intersected(whole.rect());
    return crop.isEmpty() ? QImage() : whole.copy(crop);
}

// All probes of a scene on one sheet, a row each: plain, hover, pressed, focus.
QImage Sheet(const QList<QList<QImage>>& rows)
{
    const int gap = 6;
    int width = 0;
    int height = gap;
    for (const auto& row : rows) {
        int w = gap, h = 0;
        for (const auto& image : row) {
            w += image.width() + gap;
            h = std::max(h, image.height());
        }
        width = std::max(width, w);
        height += h + gap;
    }
    QImage sheet(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32);
    sheet.fill(Qt::magenta);
    QPainter painter(&sheet);
    int y = gap;
    for (const auto& row : rows) {
        int x = gap, h = 0;
        for (const auto& image : row) {
            painter.drawImage(x, y, image);
            x += image.width() + gap;
            h = std::max(h, image.height());
        }
        y += h + gap;
    }
    return sheet;
}

// Each probe cropped out in its plain, hover, pressed and keyboard-focus states.
int ShootProbes(QQuickWindow& window, const QString& folder, const QString& variant)
{
    int failures = 0;
    const QList<QQuickItem*> probes = Probes(window);
    if (probes.isEmpty())
        return 0;
    QDir().mkpath(folder);
    QPointF pointer(-50, -50);
    Reset(window, pointer);
    QList<QList<QImage>> rows;
    for (QQuickItem* probe : probes) {
        if (!probe->isVisible())
            continue;
        const QPointF centre = probe->mapToScene(QPointF(probe->width() / 2, probe->height() / 2));
        const QString base = folder + u'/' + ProbeName(probe) + u'-';
        rows.append(QList<QImage>());
        auto save = [&](const char* state) {
            const QString file = base + QString::fromLatin1(state) + u'-' + variant + QStringLiteral(".png");
            const QImage image = Crop(window, probe);
            rows.last().append(image);
            if (!image.isNull() && image.save(file)) {
                std::printf("%s\n", qPrintable(file));
            } else {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                ++failures;
            }
        };
        save("normal");
        // hover: the pointer over its centre
        SendMouse(window, QEvent::MouseMove, centre, Qt::NoButton, Qt::NoButton);
        SendHover(window, pointer, centre);
        pointer = centre;
        Settle();
        save("hover");
        // pressed: down without a release; the release happens away from it, so nothing is clicked
        SendMouse(window, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
        Settle();
        save("pressed");
        const QPointF away(-50, -50);
        SendMouse(window, QEvent::MouseMove, away, Qt::NoButton, Qt::LeftButton);
        SendMouse(window, QEvent::MouseButtonRelease, away, Qt::LeftButton, Qt::NoButton);
        Reset(window, pointer);
        // keyboard focus, as a Tab gives it
        probe->forceActiveFocus(Qt::TabFocusReason);
        Settle();
        save("focus");
        Reset(window, pointer);
    }
    // sheets small enough to look at: a wide probe's states go under each
    // other, and a sheet ends before it grows too tall
    QList<QList<QImage>> lines;
    for (const auto& row : rows) {
        int width = 0;
        for (const auto& image : row)
            width += image.width();
        if (width > 1200) {
            for (const auto& image : row)
                lines.append(QList<QImage>{image});
        } else {
            lines.append(row);
        }
    }
    int sheet = 0;
    QList<QList<QImage>> page;
    int height = 0;
    auto flush = [&] {
        if (page.isEmpty())
            return;
        Sheet(page).save(folder + QStringLiteral("/sheet-") + variant + u'-' + QString::number(++sheet) + QStringLiteral(".png"));
        page.clear();
        height = 0;
    };
    for (const auto& line : lines) {
        int h = 0;
        for (const auto& image : line)
            h = std::max(h, image.height());
        if (height + h > 800)
            flush();
        page.append(line);
        height += h + 6;
    }
    flush();
    return failures;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The scenes are plain resources with the build's fixed time stamp: a
    // compiled copy cached by an earlier build would be taken for them.
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    QGuiApplication app(argc, argv);
    const auto args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: ostrel_themeshots <out dir> [scene ...] [--variants=A,B]\n");
        return 2;
    }
    const QString out = args[1];
    QDir().mkpath(out);
    QStringList scenes;
    QStringList variants{QStringLiteral("TavrinLight"), QStringLiteral("TavrinDark")};
    for (qsizetype i = 2; i < args.size(); ++i) {
        if (args[i].startsWith(QStringLiteral("--variants=")))
            variants = args[i].mid(11).split(u',');
        else
            scenes.append(args[i]);
    }
    if (scenes.isEmpty())
        scenes = QDir(QStringLiteral(":/themeshots")).entryList({QStringLiteral("*.qml")});
    if (variants == QStringList{QStringLiteral("all")}) {
        variants.clear();
        for (const auto& row : AppThemes::All())
            variants.append(row.Variant.Key());
    }

    ThemeFonts::Register();
    ThemeApplication application(nullptr);
    ThemeManager::Current().Start(&application, Ostrel::Client::AppearanceOptions::Default);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    int failures = 0;
    for (const auto& scene : scenes) {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/themeshots/") + scene));
        std::unique_ptr<QObject> root(component.create());
        auto* item = qobject_cast<QQuickItem*>(root.get());
        if (!item) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(scene), qPrintable(component.errorString()));
            ++failures;
            continue;
        }
        QQuickWindow window;
        item->setParentItem(window.contentItem());
        window.resize(int(item->width()), int(item->height()));
        window.show();
        // keyboard focus needs the active window
        window.requestActivate();
        Settle();
        // the whole scene in every variant first: the probes' presses may change it
        for (const bool probes : {false, true}) {
            for (const auto& key : variants) {
                const auto row = std::find_if(AppThemes::All().begin(), AppThemes::All().end(),
                                               [&](const AppThemeVariant& r) { return r.Variant.Key() == key; });
                if (row == AppThemes::All().end()) {
                    std::fprintf(stderr, "unknown variant %s\n", qPrintable(key));
                    return 2;
                }
                ThemeManager::Current().Change({row->Family, row->IsDark ? Ostrel::Client::ThemeBrightness::Dark
                                                                          : Ostrel::Client::ThemeBrightness::Light});
                Settle();
                if (probes) {
                    failures += ShootProbes(window, out + u'/' + QFileInfo(scene).baseName(), key);
                    continue;
                }
                const QString file = out + u'/' + QFileInfo(scene).baseName() + u'-' + key + QStringLiteral(".png");
                if (!window.grabWindow().save(file)) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                    ++failures;
                } else {
                    std::printf("%s\n", qPrintable(file));
                }
            }
        }
        item->setParentItem(nullptr);
    }
    return failures ? 1 : 0;
}
