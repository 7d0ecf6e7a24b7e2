#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlPropertyMap>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace Ostrel::App::Themes {

class ThemeApplication;

// A sub-tree under another theme variant, found through the parent chain:
//
//     Rectangle {
//         VariantScope.variant: ThemeManager.SideVariant
//         color: VariantScope.palette.SideBrush
//         Text { color: VariantScope.palette.SideTextBrush }
//     }
//
// Any object reading VariantScope.palette gets the palette of the variant in
// force where it sits: the nearest ancestor (itself included) that sets a
// variant, else the application's requested variant. It follows changes of
// those variants and of its place in the tree.
class VariantScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("VariantScope is an attached property")
    QML_ATTACHED(Ostrel::App::Themes::VariantScope)
    // A variant key, or an AppThemes value; empty for no scope of its own.
    Q_PROPERTY(QVariant variant READ variant WRITE setVariant RESET resetVariant NOTIFY variantChanged)
    Q_PROPERTY(QString inForce READ inForce NOTIFY inForceChanged)
    Q_PROPERTY(QQmlPropertyMap* palette READ palette NOTIFY inForceChanged)
public:
    explicit VariantScope(QObject* owner);
    ~VariantScope() override;

    static VariantScope* qmlAttachedProperties(QObject* owner);

    // The variant in force at an object (usable from C++ for any object).
    static QString InForce(const QObject* object);
    // The next object up the tree: the parent item, or the popup or window
    // that holds a root item.
    static QObject* NextUp(const QObject* object);

    QVariant variant() const { return m_variant; }
    void setVariant(const QVariant& variant);
    void resetVariant() { setVariant(QVariant()); }

    QString inForce() const;
    QQmlPropertyMap* palette() const;

signals:
    void variantChanged();
    void inForceChanged();
    // A link of its chain moved: its place in the tree changed.
    void moved();

private:
    void Recompute();
    // Its own links up to the nearest ancestor's live scope, which tells of
    // the moves above it.
    void Watch(const QList<const QObject*>& chain);
    // Walks the tree at the first read: an item is made before its parent
    // is set, and a walk before that would be thrown away.
    void GoLive() const;

    QObject* m_owner;
    QString m_variant;
    QString m_inForce;
    QList<QMetaObject::Connection> m_watch;
    // The chain up to the root, owner first. Plain pointers: a chain is also
    // walked while an ancestor is being destroyed, when no new guard may be
    // taken on it; a link that goes tells its child items, which re-walk.
    QList<const QObject*> m_chain;
    QPointer<ThemeApplication> m_application;
    bool m_live = false;
};

} // namespace Ostrel::App::Themes
