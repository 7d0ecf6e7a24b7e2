#include "App/Ostrel.App/Themes/Styled.h"

#include "App/Ostrel.App/Themes/StyleResolver.h"
#include "App/Ostrel.App/Themes/VariantScope.h"

#include <QHash>
#include <QJSEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace Ostrel::App::Themes {

namespace {

StyleElement TopLevel(const QString& type)
{
    StyleElement e;
    e.Types = {type, QStringLiteral("TopLevel"), QStringLiteral("Control")};
    return e;
}

} // namespace

// A resolved style's values, kept for the life of the process, and their
// object in each engine that read them. Many places resolve to the same
// values (a row's text and the first row's): they share one. A page's
// elements read frozen objects that all carry every name a rule can give,
// in one order (undefined where the style gives none), so that the engine's
// cached lookups hold across them; a property map's lookups by name were
// about a fifth of the cost of making a styled row.
struct Styled::Shared {
    QVariantMap values;
    mutable QHash<QJSEngine*, QJSValue> objects;
};

namespace {

class SharedValues {
public:
    using Entry = Styled::Shared;

    static const Entry* Empty()
    {
        static const Entry* const empty = ForValues(QVariantMap());
        return empty;
    }

    static const Entry* For(const std::shared_ptr<const ResolvedStyle>& resolved)
    {
        struct Held {
            std::shared_ptr<const ResolvedStyle> resolved;
            const Entry* entry;
        };
        static QHash<const ResolvedStyle*, Held> held;
        auto it = held.find(resolved.get());
        if (it == held.end())
            it = held.insert(resolved.get(), Held{resolved, ForValues(resolved->Values)});
        return it->entry;
    }

    static QJSValue ObjectIn(const Entry* entry, QJSEngine* engine)
    {
        auto it = entry->objects.find(engine);
        if (it != entry->objects.end())
            return *it;
        Watch(engine);
        QJSValue object = engine->newObject();
        for (const QString& name : Names())
            object.setProperty(name, Convert(engine, entry->values.value(name)));
        // a local value may carry a name that no rule gives
        for (auto value = entry->values.cbegin(); value != entry->values.cend(); ++value) {
            if (!object.hasOwnProperty(value.key()))
                object.setProperty(value.key(), Convert(engine, value.value()));
        }
        return *entry->objects.insert(engine, Freeze(engine, object));
    }

private:
    static std::vector<std::unique_ptr<Entry>>& All()
    {
        static std::vector<std::unique_ptr<Entry>> all;
        return all;
    }

    static const Entry* ForValues(const QVariantMap& values)
    {
        static QHash<size_t, QList<const Entry*>> made;
        QList<const Entry*>& bucket = made[Fingerprint(values)];
        for (const Entry* entry : bucket) {
            if (entry->values == values)
                return entry;
        }
        All().push_back(std::make_unique<Entry>(Entry{values, {}}));
        bucket.append(All().back().get());
        return bucket.last();
    }

    // A hash that equal values share; equality decides.
    static size_t Fingerprint(const QVariantMap& values)
    {
        size_t seed = 0;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            seed = qHashMulti(seed, it.key(), it.value().typeId(), it.value().toString());
        return seed;
    }

    // Every value name in one order; a view's sheet loaded later adds names.
    static const QStringList& Names()
    {
        static QStringList names;
        static qsizetype known = -1;
        const QSet<QString>& all = StyleResolver::Instance().ValueNames();
        if (all.size() != known) {
            known = all.size();
            names = QStringList(all.cbegin(), all.cend());
            names.sort();
        }
        return names;
    }

    static QJSValue Convert(QJSEngine* engine, const QVariant& value)
    {
        switch (value.typeId()) {
        case QMetaType::UnknownType:
            return QJSValue(QJSValue::UndefinedValue);
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            QJSValue object = engine->newObject();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                object.setProperty(it.key(), Convert(engine, it.value()));
            return Freeze(engine, object);
        }
        case QMetaType::QVariantList: {
            const QVariantList list = value.toList();
            QJSValue array = engine->newArray(uint(list.size()));
            for (qsizetype i = 0; i < list.size(); ++i)
                array.setProperty(quint32(i), Convert(engine, list[i]));
            return Freeze(engine, array);
        }
        default:
            return engine->toScriptValue(value);
        }
    }

    // Shared by every element that resolves alike: none may edit it for the others.
    static QJSValue Freeze(QJSEngine* engine, const QJSValue& object)
    {
        engine->globalObject().property(QStringLiteral("Object")).property(QStringLiteral("freeze")).call({object});
        return object;
    }

    // An engine's objects go with it; another engine may come at its address.
    static void Watch(QJSEngine* engine)
    {
        static QSet<QJSEngine*> watched;
        if (watched.contains(engine))
            return;
        watched.insert(engine);
        QObject::connect(engine, &QObject::destroyed, engine, [engine] {
            watched.remove(engine);
            for (const auto& entry : All())
                entry->objects.remove(engine);
        });
    }
};

} // namespace

Styled::Styled(QObject* owner)
    : QObject(owner)
    , m_owner(owner)
    , m_values(SharedValues::Empty())
{
}

Styled* Styled::qmlAttachedProperties(QObject* owner)
{
    return new Styled(owner);
}

QJSValue Styled::values() const
{
    GoLive();
    QJSEngine* engine = qmlEngine(m_owner);
    return engine ? SharedValues::ObjectIn(m_values, engine) : QJSValue(QJSValue::UndefinedValue);
}

const QVariantMap& Styled::Values() const
{
    GoLive();
    return m_values->values;
}

const QVariantMap& Styled::ChildValues(const StyleElement& child) const
{
    return ChildValues(QList<StyleElement> { child });
}

const QVariantMap& Styled::ChildValues(const QList<StyleElement>& chain) const
{
    GoLive();
    if (m_variantId < 0 || !InPath() || chain.isEmpty())
        return SharedValues::Empty()->values;
    const auto& resolver = StyleResolver::Instance();
    int path = PathBelow();
    for (const StyleElement& element : chain)
        path = resolver.PathId(path, resolver.InternElement(element));
    return SharedValues::For(resolver.Resolve(path, m_variantId))->values;
}

void Styled::GoLive() const
{
    if (m_live)
        return;
    auto* self = const_cast<Styled*>(this);
    self->m_live = true;
    self->m_scope = qobject_cast<VariantScope*>(qmlAttachedPropertiesObject<VariantScope>(m_owner, true));
    if (m_scope) {
        connect(m_scope, &VariantScope::inForceChanged, self, &Styled::Requery);
        // The scope watches the moves of the ancestors, which change the path
        // too; a read makes it live, so that it does.
        connect(m_scope, &VariantScope::moved, self, &Styled::Requery);
        m_scope->inForce();
    }
    // Nobody has read the values yet: no change to tell.
    const QSignalBlocker quiet(self);
    self->Requery();
}

void Styled::setType(const QString& type)
{
    if (type == this->type())
        return;
    if (m_element.Types.isEmpty())
        m_element.Types.append(type);
    else
        m_element.Types[0] = type;
    Changed();
}

void Styled::setBases(const QStringList& bases)
{
    if (bases == this->bases())
        return;
    m_element.Types = QStringList{type()} + bases;
    Changed();
}

void Styled::SetTypes(const QString& type, const QStringList& bases)
{
    QStringList types = QStringList{type} + bases;
    if (types == m_element.Types)
        return;
    m_element.Types = std::move(types);
    Changed();
}

void Styled::setClasses(const QStringList& given)
{
    const QStringList classes = StyleClasses(given);
    if (classes == m_element.Classes)
        return;
#ifndef QT_NO_DEBUG
    static QSet<QString> reported;
    for (const auto& name : classes) {
        if (!StyleResolver::Instance().IsKnownClass(name) && !reported.contains(name)) {
            reported.insert(name);
            qWarning("Styled: unknown style class \"%s\"", qPrintable(name));
        }
    }
#endif
    m_element.Classes = classes;
    Changed();
}

void Styled::setName(const QString& name)
{
    if (name == m_element.Name)
        return;
    m_element.Name = name;
    Changed();
}

void Styled::SetState(unsigned state, bool on)
{
    const unsigned states = on ? (m_element.States | state) : (m_element.States & ~state);
    if (states == m_element.States)
        return;
    m_element.States = states;
    Changed(false);
}

void Styled::setTemplated(bool on)
{
    if (on == m_element.Templated)
        return;
    m_element.Templated = on;
    Changed();
}

void Styled::setLocal(const QVariantMap& local)
{
    if (local == m_element.Local)
        return;
    m_element.Local = local;
    Changed();
}

void Styled::setSheet(const QUrl& sheet)
{
    // Relative names are the QML file's neighbours.
    QUrl resolved = sheet;
    if (const QQmlContext* context = qmlContext(m_owner); context && sheet.isRelative() && !sheet.isEmpty())
        resolved = context->resolvedUrl(sheet);
    if (resolved == m_sheet)
        return;
    m_sheet = resolved;
    QString source;
    if (resolved.scheme() == QStringLiteral("qrc"))
        source = u':' + resolved.path();
    else if (resolved.isLocalFile())
        source = resolved.toLocalFile();
    else if (!resolved.isEmpty())
        qWarning("Styled: view rules only load from resources or files, not \"%s\"", qPrintable(resolved.toString()));
    m_element.Sheet = source.isEmpty() ? -1 : StyleResolver::Instance().SheetId(source);
    Changed();
}

void Styled::Changed(bool baseChanged)
{
    if (baseChanged)
        m_baseId = -1;
    emit changed();
    // Not read yet: only the path that descendants continue is needed.
    if (!m_live)
        m_parentPath = PathIdOf(VariantScope::NextUp(m_owner));
    ResolveOwn();
    // Descendants have this element in their path.
    if (auto* item = qobject_cast<QQuickItem*>(m_owner))
        RequeryBelow(item, PathBelow());
}

void Styled::RequeryBelow(QQuickItem* item, int parentPath)
{
    for (QQuickItem* child : item->childItems()) {
        int below = parentPath;
        if (auto* styled = qobject_cast<Styled*>(qmlAttachedPropertiesObject<Styled>(child, false))) {
            if (VariantScope::NextUp(child) == item) {
                styled->m_parentPath = parentPath;
                styled->ResolveOwn();
            } else if (styled->m_live) {
                styled->Requery();  // a popup's root: its path runs through the popup
            } else {
                styled->m_parentPath = PathIdOf(VariantScope::NextUp(child));
                styled->ResolveOwn();
            }
            below = styled->PathBelow();
        }
        RequeryBelow(child, below);
    }
}

int Styled::ElementId()
{
    const auto& resolver = StyleResolver::Instance();
    if (m_baseId < 0)
        m_baseId = resolver.InternBase(m_element);
    return resolver.ElementId(m_baseId, m_element.States);
}

int Styled::PathIdOf(const QObject* object)
{
    const auto& resolver = StyleResolver::Instance();
    static const int window = resolver.InternElement(TopLevel(QStringLiteral("Window")));
    static const int popup = resolver.InternElement(TopLevel(QStringLiteral("Popup")));
    QVarLengthArray<int, 32> elements;  // the object's own first
    for (const QObject* at = object; at; at = VariantScope::NextUp(at)) {
        if (qobject_cast<const QQuickWindow*>(at)) {
            elements.append(window);
            continue;
        }
        if (!qobject_cast<const QQuickItem*>(at)) {
            elements.append(popup);
            continue;
        }
        auto* styled = qobject_cast<Styled*>(qmlAttachedPropertiesObject<Styled>(at, false));
        if (styled && styled->InPath())
            elements.append(styled->ElementId());
    }
    if (elements.isEmpty() || !resolver.IsTopLevel(elements.last()))
        elements.append(window);  // not yet shown: it will be in a window
    int path = StyleResolver::NoPath;
    for (qsizetype i = elements.size() - 1; i >= 0; --i)
        path = resolver.PathId(path, elements[i]);
    return path;
}

void Styled::Requery()
{
    if (!m_live)
        return;
    m_parentPath = PathIdOf(VariantScope::NextUp(m_owner));
    ResolveOwn();
}

void Styled::ResolveOwn()
{
    if (!InPath())
        return;
    const auto& resolver = StyleResolver::Instance();
    const int pathBefore = m_path;
    // A window or popup carrying a style is a top-level element itself.
    m_path = qobject_cast<QQuickItem*>(m_owner) ? resolver.PathId(m_parentPath, ElementId()) : PathIdOf(m_owner);
    if (!m_live || type().isEmpty())
        return;  // it only carries a view's rules
    const QString variant = m_scope ? m_scope->inForce() : VariantScope::InForce(m_owner);
    const int variantBefore = m_variantId;
    if (m_variantId < 0 || variant != m_variantKey) {
        m_variantKey = variant;
        m_variantId = resolver.VariantId(variant);
    }
    const auto resolved = resolver.Resolve(m_path, m_variantId);
    const Shared* next = SharedValues::For(resolved);
    const bool changed = next != m_values;
    if (changed) {
        m_values = next;
        emit valuesChanged();
    }
    // The same path in the same variant resolves as before, its children's
    // looks too: the looks read again only when one of them moved (a row
    // put into its list would have each of them apply its look twice). The
    // first resolution is a change of variant, from none.
    if (changed || m_path != pathBefore || m_variantId != variantBefore)
        emit this->resolved();
}

QStringList StyleClasses(const QStringList& given)
{
    if (std::none_of(given.cbegin(), given.cend(), [](const QString& entry) { return entry.contains(u' '); }))
        return given;
    QStringList classes;
    for (const QString& entry : given)
        classes += entry.split(u' ', Qt::SkipEmptyParts);
    return classes;
}

QColor StyleColor(const QVariantMap& values, const char* name)
{
    const QVariant value = values.value(QLatin1String(name));
    return value.canConvert<QColor>() ? value.value<QColor>() : QColor(Qt::transparent);
}

double StyleNumber(const QVariantMap& values, const char* name, double otherwise)
{
    const QVariant value = values.value(QLatin1String(name));
    bool ok = false;
    const double number = value.toDouble(&ok);
    return value.isValid() && ok ? number : otherwise;
}

} // namespace Ostrel::App::Themes
