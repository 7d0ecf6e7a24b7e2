// One drawing pass of the annotation layer: 100 pen strokes of 2,000 points
// each on a 1920 x 1080 surface (the board's limits), drawn into an image
// with the geometry the layer keeps between passes, against passes that
// build every geometry again. Both are measured in the same run, passes
// alternating; reports the median of each and their ratio, which must stay at
// or below one third. Runs on the offscreen platform.
#include "App/Ostrel.App/Views/Viewer/AnnotationView.h"
#include "App/Ostrel.App/Views/Viewer/ScreenAnnotations.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "media/DecodedImage.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Ostrel::App::Views;

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int Strokes = 100;
constexpr int Points = 2000;
constexpr int Passes = 3;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    ScreenAnnotations annotations([] { return nullptr; }, [](int) { return std::nullopt; });
    ScreenSurface surface(0);
    surface.setSize(QSizeF(Width, Height));
    Ostrel::Media::DecodedImage picture;
    picture.Width = Width;
    picture.Height = Height;
    picture.Bgra = QByteArray(qsizetype(Width) * Height * 4, char(0x40));
    surface.Present(picture);
    AnnotationView* layer = annotations.Attach(&surface);

    // Spirals over the whole screen, as drawn around things to show them:
    // each point 2.1 pixels on from the last, so that the board keeps it.
    auto& board = annotations.Board();
    for (int s = 0; s < Strokes; ++s) {
        const double cx = (100 + (s % 10) * 190) / double(Width);
        const double cy = (60 + (s / 10) * 100) / double(Height);
        double angle = s * 0.7;
        const auto at = [&](int p) {
            const double radius = 20 + 180.0 * p / Points;
            return QPointF(cx + radius * std::cos(angle) / Width, cy + radius * std::sin(angle) / Height);
        };
        const QPointF first = at(0);
        if (!board.Begin(0, Width, Height, first.x(), first.y())) {
            std::fprintf(stderr, "the board refused stroke %d\n", s);
            return 1;
        }
        for (int p = 1; p < Points; ++p) {
            angle += 2.1 / (20 + 180.0 * p / Points);
            const QPointF next = at(p);
            board.Extend(next.x(), next.y());
        }
        board.End();
    }
    qsizetype held = 0;
    for (const auto& stroke : board.Strokes())
        held += stroke.Points.size();
    std::printf("strokes: %lld, points: %lld\n", static_cast<long long>(board.Strokes().size()),
        static_cast<long long>(held));

    QImage target(Width, Height, QImage::Format_ARGB32_Premultiplied);
    const auto pass = [&](bool rebuild) {
        target.fill(Qt::transparent);
        QPainter painter(&target);
        const auto start = std::chrono::steady_clock::now();
        layer->Render(&painter, rebuild);
        painter.end();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    // For reference, each polyline stroked with its pen, nothing kept.
    const auto stroked = [&] {
        target.fill(Qt::transparent);
        QPainter painter(&target);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto start = std::chrono::steady_clock::now();
        QPen pen(Qt::red, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        for (const auto& stroke : board.Strokes()) {
            QPolygonF line;
            line.reserve(stroke.Points.size());
            for (const auto& point : stroke.Points)
                line.append(QPointF(point.X * Width, point.Y * Height));
            painter.drawPolyline(line);
        }
        painter.end();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    // The first pass builds what the next ones keep.
    pass(false);
    std::vector<double> cached;
    std::vector<double> rebuilt;
    std::vector<double> plain;
    for (int i = 0; i < Passes; ++i) {
        rebuilt.push_back(pass(true));
        cached.push_back(pass(false));
        plain.push_back(stroked());
    }
    const double kept = Median(cached);
    const double built = Median(rebuilt);
    const double ratio = kept / built;
    std::printf("pass with kept geometry: %.2f ms\n", kept);
    std::printf("pass building every geometry: %.2f ms\n", built);
    std::printf("pass stroking every polyline with its pen: %.2f ms (kept / this: %.3f)\n", Median(plain),
        kept / Median(plain));
    std::printf("ratio: %.3f (at most 0.333)\n", ratio);
    return ratio <= 1.0 / 3.0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
