#include "App/Ostrel.App/Themes/VariantScope.h"

#include "App/Ostrel.App/Themes/AppThemes.h"
#include "App/Ostrel.App/Themes/PaletteMaps.h"
#include "App/Ostrel.App/Themes/Styled.h"
#include "App/Ostrel.App/Themes/ThemeApplication.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace Ostrel::App::Themes {

namespace {

// Tells every attached scope that some scope's variant changed.
class ScopeHub : public QObject {
    Q_OBJECT
public:
    static ScopeHub& Instance()
    {
        static ScopeHub* hub = new ScopeHub;
        return *hub;
    }
signals:
    void Changed();
};

} // namespace

VariantScope::VariantScope(QObject* owner)
    : QObject(owner)
    , m_owner(owner)
{
    connect(&ScopeHub::Instance(), &ScopeHub::Changed, this, &VariantScope::Recompute);
    // An object that is not an item (a menu, a popup) tells no one when it
    // gets its parent, and an Instantiator gives it one only once built:
    // walk again then, and have the scopes inside it walk again too.
    if (!qobject_cast<QQuickItem*>(owner)) {
        GoLive();
        QMetaObject::invokeMethod(
            this,
            [this] {
                const QString before = m_inForce;
                Recompute();
                if (m_inForce != before)
                    emit ScopeHub::Instance().Changed();
            },
            Qt::QueuedConnection);
    }
}

VariantScope::~VariantScope()
{
    for (const auto& connection : m_watch)
        disconnect(connection);
    if (!m_variant.isEmpty())
        QMetaObject::invokeMethod(&ScopeHub::Instance(), &ScopeHub::Changed, Qt::QueuedConnection);
}

VariantScope* VariantScope::qmlAttachedProperties(QObject* owner)
{
    return new VariantScope(owner);
}

QObject* VariantScope::NextUp(const QObject* object)
{
    if (const auto* item = qobject_cast<const QQuickItem*>(object)) {
        // A popup's root item belongs to the popup, not to the overlay it sits in.
        QObject* owner = item->parent();
        if (owner && !qobject_cast<QQuickItem*>(owner) && !qobject_cast<QQuickWindow*>(owner))
            return owner;
        if (item->parentItem())
            return item->parentItem();
        return item->window();
    }
    return object ? object->parent() : nullptr;
}

QString VariantScope::InForce(const QObject* object)
{
    for (const QObject* at = object; at; at = NextUp(at)) {
        const auto* scope = qobject_cast<VariantScope*>(qmlAttachedPropertiesObject<VariantScope>(at, false));
        if (scope && !scope->m_variant.isEmpty() && AppThemes::Find(scope->m_variant))
            return scope->m_variant;
    }
    const auto* application = ThemeApplication::Instance();
    return application ? application->EffectiveVariantKey() : AppThemes::TavrinLight.Key();
}

void VariantScope::setVariant(const QVariant& value)
{
    QString variant;
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        variant = value.toString();
    } else if (value.isValid() && !value.isNull()) {
        bool ok = false;
        const int index = value.toInt(&ok);
        if (ok && index >= 0 && index < AppThemes::All().size())
            variant = AppThemes::All()[index].Variant.Key();
    }
    if (variant == m_variant)
        return;
    m_variant = variant;
    emit variantChanged();
    emit ScopeHub::Instance().Changed();
}

QString VariantScope::inForce() const
{
    GoLive();
    return m_inForce;
}

QQmlPropertyMap* VariantScope::palette() const
{
    GoLive();
    return PaletteMap(m_inForce);
}

void VariantScope::GoLive() const
{
    if (m_live)
        return;
    auto* self = const_cast<VariantScope*>(this);
    self->m_live = true;
    // Nobody has read the old value: no change to tell.
    const QSignalBlocker quiet(self);
    self->Recompute();
}

void VariantScope::Recompute()
{
    if (!m_live)
        return;
    QList<const QObject*> chain;
    for (QObject* at = m_owner; at; at = NextUp(at))
        chain.append(at);
    const bool moving = chain != m_chain;
    if (moving) {
        Watch(chain);
        m_chain = chain;
    }
    auto* application = ThemeApplication::Instance();
    if (application != m_application) {
        if (m_application)
            disconnect(m_application, nullptr, this, nullptr);
        m_application = application;
        if (application)
            connect(application, &ThemeApplication::RequestedThemeVariantChanged, this, &VariantScope::Recompute);
    }
    const QString inForce = InForce(m_owner);
    if (inForce != m_inForce) {
        m_inForce = inForce;
        emit inForceChanged();
    }
    if (moving)
        emit moved();
}

void VariantScope::Watch(const QList<const QObject*>& chain)
{
    for (const auto& connection : m_watch)
        disconnect(connection);
    m_watch.clear();
    // Every link up to the root would be a watch for each element of a
    // page, thousands on the links near the root. A live scope further up
    // watches the links above it and says when one moved.
    bool below = false;  // reached from the link below through its parent item
    for (qsizetype i = 0; i < chain.size(); ++i) {
        QObject* link = const_cast<QObject*>(chain[i]);
        if (i > 0) {
            auto* above = qobject_cast<VariantScope*>(qmlAttachedPropertiesObject<VariantScope>(link, false));
            // A styled element above reads its scope anyway: made live now, it
            // watches the links above it once for everything below it (a
            // list row's elements are read before the row's own).
            if (!above && qmlAttachedPropertiesObject<Styled>(link, false))
                above = qobject_cast<VariantScope*>(qmlAttachedPropertiesObject<VariantScope>(link, true));
            if (above)
                above->GoLive();
            // Only a scope that knows the same links above: a link that is
            // not an item moves silently.
            if (above && above->m_live
                && std::equal(chain.cbegin() + i, chain.cend(), above->m_chain.cbegin(), above->m_chain.cend())) {
                m_watch.append(connect(above, &VariantScope::moved, this, &VariantScope::Recompute));
                return;
            }
        }
        auto* item = qobject_cast<QQuickItem*>(link);
        if (!item) {
            below = false;
            continue;
        }
        m_watch.append(connect(item, &QQuickItem::parentChanged, this, &VariantScope::Recompute));
        // An item's window passes down to its child items, which say so
        // themselves: one window watch for each run of parent items.
        if (!below)
            m_watch.append(connect(item, &QQuickItem::windowChanged, this, &VariantScope::Recompute));
        below = i + 1 < chain.size() && item->parentItem() == chain[i + 1];
    }
}

} // namespace Ostrel::App::Themes

#include "VariantScope.moc"
