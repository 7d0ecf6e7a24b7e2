// ostrel_flagrender <svg folder> <png folder> <width> <height> <code>...
// Renders <svg folder>/<code>.svg to <png folder>/<code>.png at the given size.
// Any missing or unreadable flag fails the run, so a build never ships a
// partial set.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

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
        QSvgRenderer renderer(svgPath);
        if (!renderer.isValid()) {
            std::fprintf(stderr, "ostrel_flagrender: cannot read %s\n", qPrintable(svgPath));
            return 1;
        }
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            renderer.render(&painter, QRectF(0, 0, width, height));
        }
        const QString pngPath = target.filePath(code + QStringLiteral(".png"));
        if (!image.save(pngPath, "PNG")) {
            std::fprintf(stderr, "ostrel_flagrender: cannot write %s\n", qPrintable(pngPath));
            return 1;
        }
    }
    return 0;
}
