/*
 * Turns a LatencyReport into the one-line summary or the multi-line detail shown to the
 * technician. Both take their templates from ViewerTexts and pass each figure through Ms first, so
 * the templates receive finished number texts. Nothing is kept between calls.
 */
#include "App/Ostrel.App.Core/Realtime/LatencyText.h"

#include "localization/CompositeFormat.h"
#include "localization/CurrentLanguage.h"
#include "localization/Texts/ViewerTexts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Ostrel::App::Core::Realtime {

using Texts::ViewerTexts;

namespace {

// A template that cannot be filled is returned as it stands, placeholders included, so the text is
// never lost.
QString Format(const QString& format, const QVariantList& args)
{
    return Localization::CompositeFormatValues(format, args).value_or(format);
}

// Writes its line feed before the text, so a stage without samples leaves no blank line.
void Line(QString& text, const QString& label, const std::optional<Media::LatencySummary>& summary)
{
    if (!summary)
        return;
    text += QLatin1Char('\n')
        + Format(ViewerTexts::LatencyLine(),
                 { label, LatencyText::Ms(summary->Median), LatencyText::Ms(summary->P95) });
}

} // namespace

QString LatencyText::Ms(double milliseconds)
{
    const Localization::Culture culture = Localization::CurrentLanguage::FormattingCulture();
    // NaN and infinity are shown as 0, because converting them to an integer is undefined.
    if (!std::isfinite(milliseconds))
        return culture.FormatInteger(0);
    // The "0" format rounds half away from zero.
    const double rounded = std::round(milliseconds);
    // Just below the qint64 maximum of about 9.223e18, so the cast cannot overflow.
    constexpr double limit = 9.2e18;
    return culture.FormatInteger(static_cast<qint64>(std::clamp(rounded, -limit, limit)));
}

QString LatencyText::Summary(const LatencyReport& report)
{
    if (!report.EndToEnd)
        return QString();
    return Format(ViewerTexts::LatencySummary(), { Ms(report.EndToEnd->Median) });
}

QString LatencyText::Detail(const LatencyReport& report)
{
    QString text = ViewerTexts::LatencyHeader();
    Line(text, ViewerTexts::LatencyEndToEnd(), report.EndToEnd);
    for (const auto& encoder : report.Encoders) {
        // Screens count from 0 in the report and from 1 in the text: screen 0 reads as 1.
        text += QLatin1Char('\n')
            + Format(ViewerTexts::LatencyEncoder(),
                     { static_cast<qint64>(encoder.Screen) + 1, encoder.Encoder,
                       Ms(encoder.EncodeMedianMilliseconds), Ms(encoder.EncodeP95Milliseconds) });
    }
    Line(text, ViewerTexts::LatencyArrival(), report.Arrival);
    Line(text, ViewerTexts::LatencyQueue(), report.Queue);
    Line(text, ViewerTexts::LatencyDecode(), report.Decode);
    Line(text, ViewerTexts::LatencyConvert(), report.Convert);
    Line(text, ViewerTexts::LatencyDisplay(), report.Display);
    if (report.RoundTrip)
        text += QLatin1Char('\n') + Format(ViewerTexts::LatencyRoundTrip(), { Ms(*report.RoundTrip) });
    return text;
}

} // namespace Ostrel::App::Core::Realtime
