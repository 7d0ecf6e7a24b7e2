#pragma once

#include <QList>
#include <QMetaObject>
#include <QUrl>

class QQmlEngine;

namespace Ostrel::App::Views {

// Which view shows a page: the page's view model type and the view's file.
struct PageView {
    const QMetaObject* Model = nullptr;
    QUrl View;
};

// The page host's templates, by view model type; a page whose type derives
// from a listed one takes its view.
class PageViews {
public:
    PageViews() = delete;

    static const QList<PageView>& All();
    // The view of a page, empty when its type has none.
    static QUrl For(const QObject* page);
};

// Makes the views' QML modules (and the kit's) known to every engine; call
// once before the first view is loaded.
void ImportViewModules();

// The windows that views open by themselves (the file commander from a chat)
// are built on this engine, the home page's licence notices on the view's
// own; call before the first such view is made.
void WireWindowOpeners(QQmlEngine* engine);

} // namespace Ostrel::App::Views
