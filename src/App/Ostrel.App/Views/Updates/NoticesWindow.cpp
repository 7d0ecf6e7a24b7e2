/*
 * Builds the licence notices window from its markup and keeps its text in a monospaced font.
 * Create hands over the notices between beginCreate and completeCreate, because componentComplete
 * reads them during the second call. That step also connects the text's font signal, through which
 * KeepNoticesFamilies runs again whenever the font changes. Placing the window and announcing its
 * close each happen once per window.
 */
#include "NoticesWindow.h"

#include "App/Ostrel.App/Themes/BrandIcon.h"
#include "App/Ostrel.App/Themes/WindowPlacement.h"

#include <QFont>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>

namespace Ostrel::App::Views {

QUrl NoticesWindow::FileUrl()
{
    return QUrl(QStringLiteral("qrc:/Ostrel/App/Views/Updates/NoticesWindow.qml"));
}

std::unique_ptr<NoticesWindow> NoticesWindow::Create(QQmlEngine& engine, QWindow* owner, ThirdPartyNotices notices)
{
    QQmlComponent component(&engine, FileUrl());
    // The source is in place before the markup completes, which reads it.
    std::unique_ptr<QObject> made(component.beginCreate(engine.rootContext()));
    auto* window = qobject_cast<NoticesWindow*>(made.get());
    if (window)
        window->m_notices = std::move(notices);
    // A created object has to be completed even if it turns out to be of another type; made then
    // destroys it on the null return.
    if (made)
        component.completeCreate();
    if (!window) {
        qWarning("NoticesWindow: %s", qPrintable(component.errorString()));
        return nullptr;
    }
    made.release();
    // Ownership passes to the returned pointer, so the QML engine must not collect the window as
    // garbage.
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    if (owner)
        window->setTransientParent(owner);
    return std::unique_ptr<NoticesWindow>(window);
}

NoticesWindow::NoticesWindow(QWindow* parent)
    : QQuickWindow(parent)
{
    setIcon(Themes::BrandIcon());
}

QQuickItem* NoticesWindow::NoticesText() const
{
    // Items of a window's markup are its children as objects, not its content item's.
    return findChild<QQuickItem*>(QStringLiteral("Notices"));
}

void NoticesWindow::componentComplete()
{
    // Read each time a window is built.
    QQuickItem* text = NoticesText();
    if (!text)
        return;
    KeepNoticesFamilies();
    // The text's family follows the style sheet, which sets it again at each
    // theme change.
    QQmlProperty(text, QStringLiteral("font")).connectNotifySignal(this, SLOT(KeepNoticesFamilies()));
    text->setProperty("text", m_notices.Read());
}

void NoticesWindow::KeepNoticesFamilies()
{
    static const QStringList families { QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
        QStringLiteral("monospace") };
    QQuickItem* text = NoticesText();
    if (!text)
        return;
    QFont font = text->property("font").value<QFont>();
    // Setting the font below raises the signal that calls this slot; this test ends that second
    // call.
    if (font.families() == families)
        return;
    font.setFamilies(families);
    font.setStyleHint(QFont::Monospace);
    text->setProperty("font", font);
}

bool NoticesWindow::event(QEvent* event)
{
    const bool handled = QQuickWindow::event(event);
    // The base class runs first, since a closing handler in the markup may refuse the close and
    // leave the event unaccepted.
    if (event->type() == QEvent::Close && event->isAccepted() && !m_closed) {
        m_closed = true;
        emit Closed();
    }
    return handled;
}

void NoticesWindow::showEvent(QShowEvent* event)
{
    // Later shows keep the position the user gave the window.
    if (!m_placed) {
        m_placed = true;
        Themes::CentreOnOwner(*this);
    }
    QQuickWindow::showEvent(event);
}

} // namespace Ostrel::App::Views
