/*
 * Parses SVG path text into absolute segments and replays those into a QPainterPath. A cursor over
 * the text hands out commands, numbers and flags, while the parse loop tracks the pen position and
 * the start of the subpath. Arcs are split into cubics on the way, so the painter step knows only
 * moves, lines, curves and closes. Any malformed input leaves by exception, and no partial list is
 * returned.
 */
#include "App/Ostrel.App/Themes/PathData.h"

#include "common/Errors.h"

#include <QtMath>

#include <cmath>

namespace Ostrel::App::Themes {

namespace {

// Cursor over the text, which it holds by reference, so the string must outlive it.
class Reader {
public:
    explicit Reader(const QString& text)
        : m_text(text)
    {
    }

    void SkipSeparators()
    {
        while (m_at < m_text.size() && (m_text[m_at].isSpace() || m_text[m_at] == u','))
            ++m_at;
    }

    bool AtEnd()
    {
        SkipSeparators();
        return m_at >= m_text.size();
    }

    // A command letter next, or the end.
    bool AtCommand()
    {
        SkipSeparators();
        // An 'e' belongs to a number's exponent and never counts as a command; a stray one fails
        // in Number().
        return m_at >= m_text.size() || (m_text[m_at].isLetter() && m_text[m_at] != u'e' && m_text[m_at] != u'E');
    }

    // Does no bounds check: call it only after AtEnd() was false and AtCommand() true.
    QChar Command() { return m_text[m_at++]; }

    // Takes the longest run that forms a number and stops at the first character that cannot
    // extend it, so "1.5.5" reads as 1.5 and .5, and "10-5" as 10 and -5.
    double Number()
    {
        SkipSeparators();
        const qsizetype start = m_at;
        if (m_at < m_text.size() && (m_text[m_at] == u'+' || m_text[m_at] == u'-'))
            ++m_at;
        bool digits = false;
        while (m_at < m_text.size() && m_text[m_at].isDigit()) {
            ++m_at;
            digits = true;
        }
        if (m_at < m_text.size() && m_text[m_at] == u'.') {
            ++m_at;
            while (m_at < m_text.size() && m_text[m_at].isDigit()) {
                ++m_at;
                digits = true;
            }
        }
        // A lone sign or point, or a command letter where a number is due, ends here.
        if (!digits)
            Fail(start);
        if (m_at < m_text.size() && (m_text[m_at] == u'e' || m_text[m_at] == u'E')) {
            qsizetype exponent = m_at + 1;
            if (exponent < m_text.size() && (m_text[exponent] == u'+' || m_text[exponent] == u'-'))
                ++exponent;
            // The exponent is consumed only if a digit follows; otherwise the 'e' stays unread.
            if (exponent < m_text.size() && m_text[exponent].isDigit()) {
                m_at = exponent;
                while (m_at < m_text.size() && m_text[m_at].isDigit())
                    ++m_at;
            }
        }
        bool ok = false;
        const double value = QStringView(m_text).mid(start, m_at - start).toDouble(&ok);
        if (!ok)
            Fail(start);
        return value;
    }

    // An arc flag: a single 0 or 1, separators optional.
    bool Flag()
    {
        SkipSeparators();
        // Takes one character only, so "0110" in an arc reads as flag 0, flag 1 and the number 10.
        if (m_at < m_text.size() && (m_text[m_at] == u'0' || m_text[m_at] == u'1'))
            return m_text[m_at++] == u'1';
        Fail(m_at);
        return false;
    }

    [[noreturn]] void Fail(qsizetype at) const
    {
        throw ArgumentError(QStringLiteral("text"), QStringLiteral("Malformed path data at %1: %2").arg(at).arg(m_text));
    }

private:
    const QString& m_text;
    qsizetype m_at = 0;
};

// SVG's endpoint arc, as cubic Béziers of at most a quarter turn each.
void AppendArc(QList<PathSegment>& out, QPointF from, double rx, double ry, double rotation, bool large, bool sweep,
               QPointF to)
{
    if (from == to)
        return;
    rx = std::abs(rx);
    ry = std::abs(ry);
    // An ellipse without extent degenerates to a straight line; this also keeps the divisions
    // below from dividing by zero.
    if (rx == 0 || ry == 0) {
        out.append({PathSegment::Kind::Line, {to}});
        return;
    }
    const double phi = qDegreesToRadians(rotation);
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes with the chord's midpoint as origin.
    const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
    const double x1 = cosPhi * dx + sinPhi * dy;
    const double y1 = -sinPhi * dx + cosPhi * dy;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // Above 1 the ellipse is too small to reach both ends, so both radii grow by the same factor.
    // For a chord of 10 and radii of 1, lambda is 25 and the radii become 5.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // Rounding can push num just below zero when the radii barely fit; the clamp keeps the root
    // from becoming NaN.
    double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
    // Two ellipses pass through both ends; the flags together pick which centre is used.
    if (large == sweep)
        coef = -coef;
    const double cx1 = coef * rx * y1 / ry;
    const double cy1 = -coef * ry * x1 / rx;
    const double cx = cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2;
    const double cy = sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2;
    const auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    // The start angle and the signed turn to the end, both measured on the ellipse scaled to a
    // unit circle.
    const double theta = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    // atan2 gives the short way round, so a turn against the sweep flag is replaced by its
    // complement: a quarter turn of +90° without sweep becomes -270°.
    if (!sweep && delta > 0)
        delta -= 2 * M_PI;
    else if (sweep && delta < 0)
        delta += 2 * M_PI;
    // The small allowance stops a quarter turn that rounded slightly upwards from being cut in
    // two. A half turn gives 2 pieces, 270° gives 3.
    const int pieces = std::max(1, int(std::ceil(std::abs(delta) / (M_PI / 2) - 1e-9)));
    const double step = delta / pieces;
    // Handle length per unit of derivative, about 0.552 for a quarter turn. It is negative for a
    // negative step, which points the handles along the travel.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    const auto point = [&](double a) {
        const double x = rx * std::cos(a), y = ry * std::sin(a);
        return QPointF(cosPhi * x - sinPhi * y + cx, sinPhi * x + cosPhi * y + cy);
    };
    const auto derivative = [&](double a) {
        const double x = -rx * std::sin(a), y = ry * std::cos(a);
        return QPointF(cosPhi * x - sinPhi * y, sinPhi * x + cosPhi * y);
    };
    double a = theta;
    for (int i = 0; i < pieces; ++i) {
        const double b = a + step;
        // The last piece ends exactly on the requested point, so rounding leaves no gap before the
        // next segment.
        const QPointF p0 = point(a), p3 = i == pieces - 1 ? to : point(b);
        out.append({PathSegment::Kind::Cubic, {p0 + k * derivative(a), p3 - k * derivative(b), p3}});
        a = b;
    }
}

} // namespace

QList<PathSegment> PathData::Parse(const QString& text)
{
    QList<PathSegment> out;
    Reader reader(text);
    QPointF current, start;
    QChar command;
    bool haveCommand = false;
    while (!reader.AtEnd()) {
        // Without a new letter the previous command repeats: "L1 1 2 2" gives two lines.
        if (reader.AtCommand()) {
            command = reader.Command();
            haveCommand = true;
        } else if (!haveCommand) {
            reader.Fail(0);
        }
        const bool relative = command.isLower();
        // Copied before the arguments are read, so every point of a relative curve counts from
        // where the curve began.
        const QPointF base = relative ? current : QPointF();
        const auto pointAt = [&] {
            // Separate statements fix the reading order; as two arguments of one call, y could be
            // read before x.
            const double x = reader.Number();
            const double y = reader.Number();
            return QPointF(x, y) + base;
        };
        switch (command.toUpper().unicode()) {
        case 'M':
            current = start = pointAt();
            out.append({PathSegment::Kind::Move, {current}});
            // "m1 1 2 2" therefore moves to (1, 1) and draws a line to (3, 3).
            command = relative ? QChar(u'l') : QChar(u'L');  // further pairs are lines
            break;
        case 'L':
            current = pointAt();
            out.append({PathSegment::Kind::Line, {current}});
            break;
        case 'H':
            current = QPointF(reader.Number() + (relative ? current.x() : 0), current.y());
            out.append({PathSegment::Kind::Line, {current}});
            break;
        case 'V':
            current = QPointF(current.x(), reader.Number() + (relative ? current.y() : 0));
            out.append({PathSegment::Kind::Line, {current}});
            break;
        case 'Q': {
            const QPointF c = pointAt();
            current = pointAt();
            out.append({PathSegment::Kind::Quad, {c, current}});
            break;
        }
        case 'C': {
            const QPointF c1 = pointAt();
            const QPointF c2 = pointAt();
            current = pointAt();
            out.append({PathSegment::Kind::Cubic, {c1, c2, current}});
            break;
        }
        case 'A': {
            const double rx = reader.Number();
            const double ry = reader.Number();
            const double rotation = reader.Number();
            const bool large = reader.Flag();
            const bool sweep = reader.Flag();
            const QPointF to = pointAt();
            AppendArc(out, current, rx, ry, rotation, large, sweep, to);
            current = to;
            break;
        }
        case 'Z':
            out.append({PathSegment::Kind::Close, {start}});
            // A relative command after the close counts from the subpath's start.
            current = start;
            haveCommand = false;  // a number right after Z is an error
            break;
        default:
            reader.Fail(0);
        }
    }
    return out;
}

// Relies on the point counts Parse() produces: one for Move and Line, two for Quad, three for
// Cubic. The point of a Close is not used.
QPainterPath PathData::ToPainterPath(const QList<PathSegment>& segments)
{
    QPainterPath path;
    for (const auto& s : segments) {
        switch (s.Type) {
        case PathSegment::Kind::Move:
            path.moveTo(s.Points[0]);
            break;
        case PathSegment::Kind::Line:
            path.lineTo(s.Points[0]);
            break;
        case PathSegment::Kind::Quad:
            path.quadTo(s.Points[0], s.Points[1]);
            break;
        case PathSegment::Kind::Cubic:
            path.cubicTo(s.Points[0], s.Points[1], s.Points[2]);
            break;
        case PathSegment::Kind::Close:
            path.closeSubpath();
            break;
        }
    }
    return path;
}

} // namespace Ostrel::App::Themes
