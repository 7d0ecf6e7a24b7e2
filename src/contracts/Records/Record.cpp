/*
 * Converts dates, GUIDs, doubles and type names to the text that record JSON and text forms use,
 * and parses dates and GUIDs back. An invalid QDateTime stands for the zero date-time: both date
 * writers turn it into year 1, and ParseDateTime turns that instant back into an invalid value.
 * TextForm builds its string in order: the constructor opens it, each Raw call appends one member,
 * and Done returns a closed copy.
 */
#include "Record.h"

#include <QLocale>
#include <QTimeZone>

namespace Ostrel::Contracts::Records {

namespace {

const QDateTime& ZeroInstant()
{
    static const QDateTime zero(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return zero;
}

QString OffsetText(int seconds)
{
    // The sign is taken before std::abs drops it: -19800 seconds gives 330 minutes and so
    // "-05:30".
    QChar sign = seconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    int minutes = std::abs(seconds) / 60;
    return sign + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Date and time of day as seen at the value's own offset, and that offset.
QString LocalPart(const QDateTime& value, int& offset)
{
    // The offset goes back to the caller, so the suffix it appends matches the clock fields
    // formatted here. Milliseconds are left out because the two callers write them differently.
    offset = value.offsetFromUtc();
    QDateTime local = value.toOffsetFromUtc(offset);
    QDate d = local.date();
    QTime t = local.time();
    return QStringLiteral("%1-%2-%3T%4:%5:%6")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'));
}

} // namespace

QString TypeLabelOfName(std::string_view name)
{
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QString PascalName(std::string_view jsonName)
{
    QString name = TypeLabelOfName(jsonName);
    // Indexing an empty QString is out of range, hence the guard. "endText" becomes "EndText".
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

QString DateTimeText(const QDateTime& value)
{
    if (!value.isValid())
        return QStringLiteral("0001-01-01T00:00:00.0000000+00:00");
    int offset = 0;
    QString text = LocalPart(value, offset);
    int ms = value.toOffsetFromUtc(offset).time().msec();
    // Milliseconds are scaled to seven digits and zero-padded: 45 ms becomes 450000 and prints as
    // ".0450000".
    return text + QStringLiteral(".%1").arg(ms * 10000, 7, 10, QLatin1Char('0')) + OffsetText(offset);
}

QString DateTimeJson(const QDateTime& value)
{
    if (!value.isValid())
        return QStringLiteral("0001-01-01T00:00:00+00:00");
    int offset = 0;
    QString text = LocalPart(value, offset);
    int ms = value.toOffsetFromUtc(offset).time().msec();
    // A whole second gets no fraction at all. Otherwise trailing zeros go, so 120 ms prints as
    // ".12"; the non-zero check guarantees a digit that stops the loop.
    if (ms != 0) {
        QString fraction = QStringLiteral("%1").arg(ms, 3, 10, QLatin1Char('0'));
        while (fraction.endsWith(QLatin1Char('0')))
            fraction.chop(1);
        text += QLatin1Char('.') + fraction;
    }
    return text + OffsetText(offset);
}

bool ParseDateTime(const std::string& text, QDateTime& out)
{
    QDateTime parsed = QDateTime::fromString(Json::ToQString(text), Qt::ISODateWithMs);
    if (!parsed.isValid())
        return false;
    // The zero date-time reads back as the default value it was written from.
    out = parsed == ZeroInstant() ? QDateTime() : parsed;
    return true;
}

// QUuid::fromString reports malformed text as a null id, so a null result needs a second look at
// the text. On failure out keeps its old value.
bool ParseGuid(const std::string& text, QUuid& out)
{
    QUuid parsed = QUuid::fromString(QAnyStringView(QByteArrayView(text.data(), static_cast<qsizetype>(text.size()))));
    if (parsed.isNull()) {
        // A null result is the all-zero GUID only when the text spells it.
        bool zero = text.size() == 36 || (text.size() == 38 && text.front() == '{' && text.back() == '}');
        for (char c : text)
            zero = zero && (c == '0' || c == '-' || c == '{' || c == '}');
        if (!zero)
            return false;
    }
    out = parsed;
    return true;
}

QString DoubleText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

std::optional<Texts::CodedText> CodedReason(const QString& code, const QString& text, const std::optional<QList<QString>>& args)
{
    // Null strings become empty optionals, while empty but non-null strings stay set, so
    // CodedText::From can tell absent from empty.
    std::optional<QString> maybeCode;
    if (!code.isNull())
        maybeCode = code;
    std::optional<QString> maybeText;
    if (!text.isNull())
        maybeText = text;
    std::optional<QStringList> maybeArgs;
    if (args)
        maybeArgs = *args;
    return Texts::CodedText::From(maybeCode, maybeText, maybeArgs);
}

QString PathId(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

TextForm::TextForm(std::string_view typeName)
    : m_text(TypeLabelOfName(typeName) + QStringLiteral(" { "))
{
}

TextForm& TextForm::Raw(QStringView name, const QString& text)
{
    if (!m_first)
        m_text += QStringLiteral(", ");
    m_first = false;
    m_text += name;
    m_text += QStringLiteral(" = ");
    m_text += text;
    return *this;
}

QString TextForm::Done() const
{
    // With no members the opening already ends in a space, giving "Type { }"; after a member the
    // space must be added.
    return m_first ? m_text + QLatin1Char('}') : m_text + QStringLiteral(" }");
}

} // namespace Ostrel::Contracts::Records
