/*
 * Works out the font, colours and measures of elements that have no style object of their own,
 * from the nearest typed Styled above them. ElementLook finds that owner and listens for its
 * resolved signal; each time, the subclass's Update recomputes the look and reports whether it
 * differs. Apply then writes the look into the listed texts and signals the change. Until an owner
 * is found nothing is written, and a later attempt can still succeed.
 */
#include "App/Ostrel.App/Themes/TextLook.h"

#include "App/Ostrel.App/Themes/BorderSides.h"
#include "App/Ostrel.App/Themes/PaletteMaps.h"
#include "App/Ostrel.App/Themes/Styled.h"
#include "App/Ostrel.App/Themes/VariantScope.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>

#include <algorithm>
#include <cmath>

namespace Ostrel::App::Themes {

namespace {

StyleElement Element(const char* type, const QStringList& classes = {})
{
    StyleElement element;
    element.Types = { QLatin1String(type) };
    element.Classes = classes;
    return element;
}

} // namespace

// ---- ElementLook ----

ElementLook::ElementLook(QObject* parent)
    : QObject(parent)
{
}

// Compares after splitting, so "a b" and a list of the two count as the same and cause no refresh.
void ElementLook::setClasses(const QStringList& given)
{
    const QStringList classes = StyleClasses(given);
    if (classes == m_classes)
        return;
    m_classes = classes;
    emit classesChanged();
    Refresh();
}

QQmlListProperty<QObject> ElementLook::texts()
{
    return QQmlListProperty<QObject>(this, nullptr, &ElementLook::AppendText, &ElementLook::TextCount,
        &ElementLook::TextAt, &ElementLook::ClearTexts);
}

void ElementLook::AppendText(QQmlListProperty<QObject>* list, QObject* text)
{
    auto* self = static_cast<ElementLook*>(list->object);
    if (!text)
        return;
    // Joins the list before any look is applied, so that an Apply started from here reaches this
    // text too.
    self->m_texts.append(text);
    // Given as the row is made, before its texts are laid out: once, in their look.
    if (self->m_owner)
        self->Write(text);
    else
        self->Ensure();
}

qsizetype ElementLook::TextCount(QQmlListProperty<QObject>* list)
{
    return static_cast<ElementLook*>(list->object)->m_texts.size();
}

QObject* ElementLook::TextAt(QQmlListProperty<QObject>* list, qsizetype index)
{
    return static_cast<ElementLook*>(list->object)->m_texts.value(index);
}

// Texts taken off the list keep the look last written to them; they only stop following later
// changes.
void ElementLook::ClearTexts(QQmlListProperty<QObject>* list)
{
    static_cast<ElementLook*>(list->object)->m_texts.clear();
}

void ElementLook::Write(QObject* text) const
{
    if (!text || !m_owner)
        return;
    const TextValues look = TextPart();
    text->setProperty("font", look.Font);
    text->setProperty("color", look.Color);
    // Text.FixedHeight
    text->setProperty("lineHeightMode", 1);
    // In fixed mode this is a height in pixels. In Text's default mode it would be a multiplier,
    // and 18 would mean eighteen lines' height.
    text->setProperty("lineHeight", look.LineHeight);
}

// Another attempt for an object whose owner could not be found while its QML was being set up.
void ElementLook::componentComplete()
{
    if (!m_owner)
        FindOwner(Notify);
}

void ElementLook::FindOwner(Notice notice)
{
    // Attached objects need the engine, which the object has once its QML is set.
    if (!qmlContext(this))
        return;
    // Passing false keeps the walk from creating Styled objects on plain items. One without a
    // type, such as a root that only names a sheet, is passed over.
    for (QObject* at = parent(); at; at = VariantScope::NextUp(at)) {
        auto* styled = qobject_cast<Styled*>(qmlAttachedPropertiesObject<Styled>(at, false));
        if (styled && !styled->type().isEmpty()) {
            m_owner = styled;
            break;
        }
    }
    if (!m_owner)
        return;
    connect(m_owner, &Styled::resolved, this, [this] { Apply(Notify); });
    // The last look stays in place once the owner is gone; Refresh and Write then do nothing.
    connect(m_owner, &QObject::destroyed, this, [this] { m_owner = nullptr; });
    Apply(notice, true);
}

void ElementLook::Refresh()
{
    if (m_owner)
        Apply(Notify);
}

// Update runs first in either case, since it also stores the look; found only forces the writing
// when nothing changed. The texts are written before the signal, so its handlers see them in the
// new look.
void ElementLook::Apply(Notice notice, bool found)
{
    // the texts take the first look even where it is a text's own default
    if (!Update() && !found)
        return;
    for (const QPointer<QObject>& text : m_texts)
        Write(text);
    if (notice == Notify)
        emit lookChanged();
}

QVariantMap ElementLook::ValuesOf(const QList<StyleElement>& chain) const
{
    return m_owner ? m_owner->ChildValues(chain) : QVariantMap();
}

// ---- TextLook ----

TextLook::TextLook(QObject* parent)
    : ElementLook(parent)
{
}

TextLook::Look TextLook::Of(const QVariantMap& values, const QObject* at)
{
    // the palette only where the sheet leaves part of the look to it
    const bool complete = values.contains(QStringLiteral("FontFamily")) && values.contains(QStringLiteral("FontSize"))
        && values.contains(QStringLiteral("Foreground"));
    const QQmlPropertyMap* palette = complete ? nullptr : PaletteMap(VariantScope::InForce(at));
    // The sheet's value wins and the palette fills a gap. With no palette, a missing value comes
    // back invalid and the defaults below apply.
    auto either = [&](const char* name, const char* paletteKey) {
        const QVariant value = values.value(QLatin1String(name));
        return value.isValid() || !palette ? value : palette->value(QLatin1String(paletteKey));
    };
    Look look;
    look.Font.setFamily(either("FontFamily", "UiFont").toString());
    // A missing or zero size leaves the font's own size, as QFont accepts only positive pixel
    // sizes.
    const int pixelSize = either("FontSize", "FontSize13").toInt();
    if (pixelSize > 0)
        look.Font.setPixelSize(pixelSize);
    look.Font.setWeight(QFont::Weight(values.value(QStringLiteral("FontWeight"), int(QFont::Normal)).toInt()));
    look.Font.setLetterSpacing(QFont::AbsoluteSpacing, StyleNumber(values, "LetterSpacing", 0));
    const QVariant color = either("Foreground", "TextBrush");
    look.Color = color.canConvert<QColor>() ? color.value<QColor>() : QColor(Qt::black);
    // Size 13 gives 17.29, rounded up to 18. LineSpacing is added after the rounding, so it counts
    // in full.
    look.LineHeight = std::ceil(std::max(pixelSize, 0) * 1.33) + StyleNumber(values, "LineSpacing", 0);
    return look;
}

void TextLook::setWeight(int weight)
{
    if (weight == m_weight)
        return;
    m_weight = weight;
    emit weightChanged();
    Refresh();
}

bool TextLook::Update()
{
    Look look = Of(ValuesOf({ Element("TextBlock", classes()) }), parent());
    // A weight of 0 or more overrides the sheet's; a negative one leaves it to the sheet. Set
    // before the comparison, so a change of weight alone counts as a new look.
    if (m_weight >= 0)
        look.Font.setWeight(QFont::Weight(m_weight));
    if (look == m_look)
        return false;
    m_look = look;
    return true;
}

// ---- BoxLook ----

BoxLook::BoxLook(QObject* parent)
    : ElementLook(parent)
{
}

bool BoxLook::Update()
{
    const StyleElement box = Element("Border", classes());
    const QVariantMap values = ValuesOf({ box });
    Look look;
    look.Background = StyleColor(values, "Background");
    look.BorderColor = StyleColor(values, "BorderBrush");
    // The left side stands for the whole border: a thickness on the bottom only gives a width of
    // 0.
    look.BorderWidth = SidesOf(values.value(QStringLiteral("BorderThickness"))).left();
    look.Radius = StyleNumber(values, "CornerRadius", 0);
    look.Padding = SidesOf(values.value(QStringLiteral("Padding")));
    look.MinWidth = StyleNumber(values, "MinWidth", 0);
    look.MinHeight = StyleNumber(values, "MinHeight", 0);
    look.Shown = values.value(QStringLiteral("IsVisible"), true).toBool();
    // The chain puts the text inside this box, so rules for a TextBlock within such a Border apply
    // to it.
    look.Text = TextLook::Of(ValuesOf({ box, Element("TextBlock") }), parent());
    if (look == m_look)
        return false;
    m_look = look;
    return true;
}

} // namespace Ostrel::App::Themes
