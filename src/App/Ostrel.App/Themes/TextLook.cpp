#include "App/Ostrel.App/Themes/TextLook.h"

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

double NumberOf(const QVariantMap& values, const char* name, double otherwise)
{
    const QVariant value = values.value(QLatin1String(name));
    bool ok = false;
    const double number = value.toDouble(&ok);
    return value.isValid() && ok ? number : otherwise;
}

} // namespace

TextLook::TextLook(QObject* parent)
    : QObject(parent)
{
}

TextLook::Look TextLook::Of(const QVariantMap& values, const QQmlPropertyMap* palette)
{
    auto either = [&](const char* name, const char* paletteKey) {
        const QVariant value = values.value(QLatin1String(name));
        return value.isValid() || !palette ? value : palette->value(QLatin1String(paletteKey));
    };
    Look look;
    look.Font.setFamily(either("FontFamily", "UiFont").toString());
    const int pixelSize = either("FontSize", "FontSize13").toInt();
    if (pixelSize > 0)
        look.Font.setPixelSize(pixelSize);
    look.Font.setWeight(QFont::Weight(values.value(QStringLiteral("FontWeight"), int(QFont::Normal)).toInt()));
    look.Font.setLetterSpacing(QFont::AbsoluteSpacing, NumberOf(values, "LetterSpacing", 0));
    const QVariant color = either("Foreground", "TextBrush");
    look.Color = color.canConvert<QColor>() ? color.value<QColor>() : QColor(Qt::black);
    look.LineHeight = std::ceil(std::max(pixelSize, 0) * 1.33) + NumberOf(values, "LineSpacing", 0);
    return look;
}

void TextLook::setClasses(const QStringList& classes)
{
    if (classes == m_classes)
        return;
    m_classes = classes;
    emit classesChanged();
    if (m_owner)
        Apply(Notify);
}

void TextLook::setWeight(int weight)
{
    if (weight == m_weight)
        return;
    m_weight = weight;
    emit weightChanged();
    if (m_owner)
        Apply(Notify);
}

void TextLook::componentComplete()
{
    if (!m_owner)
        FindOwner(Notify);
}

void TextLook::FindOwner(Notice notice)
{
    // Attached objects need the engine, which the object has once its QML is set.
    if (!qmlContext(this))
        return;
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
    connect(m_owner, &QObject::destroyed, this, [this] { m_owner = nullptr; });
    Apply(notice);
}

void TextLook::Apply(Notice notice)
{
    StyleElement text;
    text.Types = { QStringLiteral("TextBlock") };
    text.Classes = m_classes;
    const QVariantMap& values = m_owner ? m_owner->ChildValues(text) : QVariantMap();
    // the palette only where the sheet leaves something to it
    const bool complete = values.contains(QStringLiteral("FontFamily")) && values.contains(QStringLiteral("FontSize"))
        && values.contains(QStringLiteral("Foreground"));
    const QQmlPropertyMap* palette = complete ? nullptr : PaletteMap(VariantScope::InForce(parent()));
    Look look = Of(values, palette);
    if (m_weight >= 0)
        look.Font.setWeight(QFont::Weight(m_weight));
    if (look == m_look)
        return;
    m_look = look;
    if (notice == Notify)
        emit lookChanged();
}

} // namespace Ostrel::App::Themes
