// ostrel_flagrender <svg folder> <png folder> <width> <height> <code>...
// Renders <svg folder>/<code>.svg to <png folder>/<code>.png at the given size.
// Any missing or unreadable flag fails the run, so a build never ships a
// partial set; so does any warning of Qt's while it reads or draws one, since
// what it warns about is left out of the picture.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <cstdio>

namespace {

QStringList g_warnings;

void CollectWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings.append(message);
}

// Qt 6.4 drops a <radialGradient> that has no r attribute ("Could not parse
// node"), and with it the stops that other gradients take from it by
// xlink:href ("Could not resolve property"): the figures of Belize's and
// Guatemala's arms lose their shading. An absent r means 50% of the bounding
// box, which is r=".5" in Qt's terms, so naming it changes nothing else.
QByteArray WithExplicitRadii(QByteArray svg)
{
    static const QRegularExpression tag(QStringLiteral("<radialGradient\\b[^>]*>"));
    static const QRegularExpression radius(QStringLiteral("\\sr\\s*="));
    static const QRegularExpression userSpace(QStringLiteral("gradientUnits\\s*=\\s*[\"']userSpaceOnUse"));
    static const QRegularExpression reference(QStringLiteral("\\shref\\s*=|:href\\s*="));
    QString text = QString::fromUtf8(svg);
    qsizetype from = 0;
    for (;;) {
        const QRegularExpressionMatch match = tag.match(text, from);
        if (!match.hasMatch())
            break;
        from = match.capturedEnd();
        const QString element = match.captured();
        // In user space 50% is of the viewport, which Qt cannot take, and a
        // gradient that refers to another takes its r from there: both are left to warn.
        if (element.contains(radius) || element.contains(userSpace) || element.contains(reference))
            continue;
        const qsizetype at = match.capturedStart() + qsizetype(sizeof("<radialGradient") - 1);
        text.insert(at, QStringLiteral(" r=\".5\""));
        from += 7;
    }
    return text.toUtf8();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: ostrel_flagrender <svg folder> <png folder> <width> <height> <code>...\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QDir source(QString::fromLocal8Bit(argv[1]));
    const QDir target(QString::fromLocal8Bit(argv[2]));
    const int width = QByteArray(argv[3]).toInt();
    const int height = QByteArray(argv[4]).toInt();
    if (width <= 0 || height <= 0 || !QDir().mkpath(target.path())) {
        std::fprintf(stderr, "ostrel_flagrender: bad size or output folder\n");
        return 2;
    }

    for (int i = 5; i < argc; ++i) {
        const QString code = QString::fromLatin1(argv[i]);
        const QString svgPath = source.filePath(code + QStringLiteral(".svg"));
        QFile file(svgPath);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "ostrel_flagrender: cannot read %s\n", qPrintable(svgPath));
            return 1;
        }
        g_warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(CollectWarning);
        QSvgRenderer renderer(WithExplicitRadii(file.readAll()));
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            if (renderer.isValid())
                renderer.render(&painter, QRectF(0, 0, width, height));
        }
        qInstallMessageHandler(previous);
        if (!renderer.isValid() || !g_warnings.isEmpty()) {
            std::fprintf(stderr, "ostrel_flagrender: cannot draw %s whole\n", qPrintable(svgPath));
            for (const QString& warning : g_warnings)
                std::fprintf(stderr, "  %s\n", qPrintable(warning));
            return 1;
        }
        const QString pngPath = target.filePath(code + QStringLiteral(".png"));
        if (!image.save(pngPath, "PNG")) {
            std::fprintf(stderr, "ostrel_flagrender: cannot write %s\n", qPrintable(pngPath));
            return 1;
        }
    }
    return 0;
}
