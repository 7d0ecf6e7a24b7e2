#include "CompositeFormat.h"

namespace Ostrel::Localization {

std::optional<QString> CompositeFormat(const QString& format, const QStringList& args)
{
    QString out;
    out.reserve(format.size());
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        QChar c = format[i];
        if (c == u'}') {
            if (i + 1 < n && format[i + 1] == u'}') {
                out += u'}';
                ++i;
                continue;
            }
            return std::nullopt;
        }
        if (c != u'{') {
            out += c;
            continue;
        }
        if (i + 1 < n && format[i + 1] == u'{') {
            out += u'{';
            ++i;
            continue;
        }
        qsizetype close = format.indexOf(u'}', i + 1);
        if (close < 0)
            return std::nullopt;
        QStringView inside = QStringView(format).mid(i + 1, close - i - 1);
        bool ok = false;
        int index = inside.toInt(&ok);
        if (!ok || index < 0 || inside.startsWith(u'+') || inside.startsWith(u'-') || index >= args.size())
            return std::nullopt;
        out += args[index];
        i = close;
    }
    return out;
}

} // namespace Ostrel::Localization
