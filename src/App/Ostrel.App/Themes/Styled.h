#pragma once

#include "App/Ostrel.App/Themes/StyleSheet.h"

#include <QColor>
#include <QJSValue>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace Ostrel::App::Themes {

class VariantScope;

// An element's place in the control style sheet, and the values the sheet
// gives it there:
//
//     Rectangle {
//         Styled.type: "Border"
//         Styled.classes: ["row"]
//         color: Styled.values.Background ?? "transparent"
//     }
//
// The values follow the element's type, classes and states, its ancestors
// (the nearest styled objects up the tree, under a top-level root) and the
// variant in force; inherited text properties come down from ancestors.
//
// A view's own rules, in force inside it after the console's sheet, come
// from a rule file beside the view's QML (checked at build time), named on
// the view's root; the root needs no type of its own:
//
//     Item {
//         Styled.sheet: "HomeStyles.txt"   // relative to this file
//         Border { classes: ["load"] }       // HomeStyles.txt's rules apply
//     }
class Styled : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Styled is an attached property")
    QML_ATTACHED(Ostrel::App::Themes::Styled)
    Q_PROPERTY(QString type READ type WRITE setType NOTIFY changed)
    Q_PROPERTY(QStringList bases READ bases WRITE setBases NOTIFY changed)
    Q_PROPERTY(QStringList classes READ classes WRITE setClasses NOTIFY changed)
    // The name that a view's "#Name" rules match (a named control's objectName).
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(bool pointerOver READ pointerOver WRITE setPointerOver NOTIFY changed)
    Q_PROPERTY(bool pressed READ pressed WRITE setPressed NOTIFY changed)
    Q_PROPERTY(bool checked READ checked WRITE setChecked NOTIFY changed)
    // keyboard focus (":focus") and disabled (":disabled")
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY changed)
    Q_PROPERTY(bool disabled READ disabled WRITE setDisabled NOTIFY changed)
    // the first item container of a list (":first-item")
    Q_PROPERTY(bool firstItem READ firstItem WRITE setFirstItem NOTIFY changed)
    Q_PROPERTY(bool templated READ templated WRITE setTemplated NOTIFY changed)
    Q_PROPERTY(QVariantMap local READ local WRITE setLocal NOTIFY changed)
    // A view's rule file, relative to the QML file that names it.
    Q_PROPERTY(QUrl sheet READ sheet WRITE setSheet NOTIFY changed)
    // Shared by every element whose style resolves alike; replaced, never edited.
    Q_PROPERTY(QJSValue values READ values NOTIFY valuesChanged)
public:
    explicit Styled(QObject* owner);

    static Styled* qmlAttachedProperties(QObject* owner);

    QString type() const { return m_element.Types.value(0); }
    void setType(const QString& type);
    QStringList bases() const { return m_element.Types.mid(1); }
    void setBases(const QStringList& bases);
    // Type and bases at once: one re-query instead of one for each.
    void SetTypes(const QString& type, const QStringList& bases);
    QStringList classes() const { return m_element.Classes; }
    QString name() const { return m_element.Name; }
    void setName(const QString& name);
    void setClasses(const QStringList& classes);
    bool pointerOver() const { return m_element.States & PointerOver; }
    void setPointerOver(bool on) { SetState(PointerOver, on); }
    bool pressed() const { return m_element.States & Pressed; }
    void setPressed(bool on) { SetState(Pressed, on); }
    bool checked() const { return m_element.States & Checked; }
    void setChecked(bool on) { SetState(Checked, on); }
    bool focused() const { return m_element.States & Focused; }
    void setFocused(bool on) { SetState(Focused, on); }
    bool disabled() const { return m_element.States & Disabled; }
    void setDisabled(bool on) { SetState(Disabled, on); }
    bool firstItem() const { return m_element.States & FirstItem; }
    void setFirstItem(bool on) { SetState(FirstItem, on); }
    bool templated() const { return m_element.Templated; }
    void setTemplated(bool on);
    QVariantMap local() const { return m_element.Local; }
    void setLocal(const QVariantMap& local);
    // The values as an object of the element's engine (undefined without one).
    QJSValue values() const;
    // The same values for C++; elements whose style resolves alike share one map.
    const QVariantMap& Values() const;
    // The values of an element drawn inside this one without an object of
    // its own (an avatar's presence dot), in this element's variant.
    const QVariantMap& ChildValues(const StyleElement& child) const;
    // The same for an element inside such a child (a badge's text), each
    // inside the one before.
    const QVariantMap& ChildValues(const QList<StyleElement>& chain) const;
    QUrl sheet() const { return m_sheet; }
    void setSheet(const QUrl& sheet);

    const StyleElement& Element() const { return m_element; }

    // One resolved style's values, shared by the elements that resolve to it.
    struct Shared;

signals:
    void changed();
    void valuesChanged();
    // Its style resolved to another place, state or variant (or for the
    // first time): the values of what it draws inside may differ even where
    // its own do not.
    void resolved();

private:
    void SetState(unsigned state, bool on);
    // Part of its descendants' paths: styled, or carrying a view's rules.
    bool InPath() const { return !type().isEmpty() || m_element.Sheet >= 0; }
    // The path its descendants continue.
    int PathBelow() const { return InPath() ? m_path : m_parentPath; }
    // baseChanged: more than the states changed.
    void Changed(bool baseChanged = true);
    // Re-reads the element's place in the tree, then its style.
    void Requery();
    // Reads the tree at the first read of the values: an item is made before
    // its parent is set, and whatever it resolved before that is thrown away.
    void GoLive() const;
    // Its style under the parent path it holds.
    void ResolveOwn();
    int ElementId();
    // The interned path of an object (its styled ancestors, under a top-level root).
    static int PathIdOf(const QObject* object);
    static void RequeryBelow(QQuickItem* item, int parentPath);

    QObject* m_owner;
    StyleElement m_element;
    const Shared* m_values;
    VariantScope* m_scope = nullptr;
    // Interned ids in the console's resolver (-1: not yet known).
    int m_baseId = -1;
    int m_parentPath = -1;
    int m_path = -1;
    int m_variantId = -1;
    QString m_variantKey;
    QUrl m_sheet;
    bool m_live = false;
};

// Style classes as QML gives them: a list, or one text of several
// ("secondary small"), which is set as the object is made.
QStringList StyleClasses(const QStringList& given);
// A colour of a style's values, transparent where they give none.
QColor StyleColor(const QVariantMap& values, const char* name);
// A number of a style's values, or otherwise where they give none.
double StyleNumber(const QVariantMap& values, const char* name, double otherwise);

} // namespace Ostrel::App::Themes
