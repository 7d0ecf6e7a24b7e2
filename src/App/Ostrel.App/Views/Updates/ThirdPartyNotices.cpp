/*
 * Joins the notice texts found in one folder into a single string, decoding each as it is read and
 * skipping those that cannot be opened.
 */
#include "ThirdPartyNotices.h"

#include <QFile>
#include <QStringDecoder>

namespace Ostrel::App::Views {

QString ThirdPartyNotices::Read() const
{
    QStringList pieces;
    for (const QString& name : ResourceNames()) {
        if (auto text = ReadResource(name))
            pieces.append(*text);
    }
    // A blank resource still counts as a piece, so the fallback appears only when none could be
    // opened.
    if (pieces.isEmpty())
        return Fallback;
    return pieces.join(QStringLiteral("\n\n\n"));
}

std::optional<QString> ThirdPartyNotices::ReadResource(const QString& name) const
{
    QFile file(m_folder + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // UTF-8 unless a byte-order mark says otherwise; the mark itself is dropped.
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    QStringDecoder decoder(encoding);
    const QString text = decoder(bytes);
    return text.trimmed();
}

} // namespace Ostrel::App::Views
