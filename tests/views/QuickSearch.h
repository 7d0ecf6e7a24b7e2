#pragma once

// Finding the items of a template offscreen, through popups too, and
// clicking them as a user would.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QStyleHints>
#include <QTest>

#include <functional>

namespace ViewTest {

// The first object under `root` (itself left out), items and popups alike,
// breadth first, that `match` accepts.
inline QObject* FindIn(QObject* root, const std::function<bool(QObject*)>& match)
{
    QList<QObject*> pending { root };
    QSet<QObject*> seen;
    while (!pending.isEmpty()) {
        QObject* at = pending.takeFirst();
        if (!at || seen.contains(at))
            continue;
        seen.insert(at);
        if (at != root && match(at))
            return at;
        pending.append(at->children());
        if (auto* item = qobject_cast<QQuickItem*>(at))
            for (QQuickItem* child : item->childItems())
                pending.append(child);
        // a popup's content sits on its own item
        if (at->inherits("QQuickPopup"))
            pending.append(qvariant_cast<QObject*>(at->property("contentItem")));
    }
    return nullptr;
}

inline QQuickItem* Named(QObject* root, const char* name)
{
    return root ? qobject_cast<QQuickItem*>(FindIn(root, [&](QObject* o) { return o->objectName() == QLatin1String(name); }))
                : nullptr;
}

// A click on the item's centre, apart from the last press by more than a
// double click's time, so that two clicks in a row never make one double click.
inline void ClickCentre(QQuickWindow& window, QQuickItem* item, Qt::MouseButton button = Qt::LeftButton)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, button, {}, centre.toPoint(), QGuiApplication::styleHints()->mouseDoubleClickInterval() + 1);
}

} // namespace ViewTest
