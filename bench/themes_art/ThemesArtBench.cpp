// Drawing the brand art and the line icons with QPainter.
#include "App/Ostrel.App/Themes/LineIcon.h"
#include "App/Ostrel.App/Themes/TavrinArt.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

using namespace Ostrel::App::Themes;

// The sign-in backdrop at its natural size, blur included (the shapes are built once).
static void BM_WavesAtNaturalSize(benchmark::State& state)
{
    const VectorImage* waves = TavrinArt::Lookup(QStringLiteral("TnWavesImage"));
    const QSize size(int(state.range(0)), int(state.range(0)) / 2);
    for (auto _ : state) {
        QImage image = waves->Render(size);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_WavesAtNaturalSize)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);

// A list's worth of icons: cached geometry, one transform each.
static void BM_IconsInARow(benchmark::State& state)
{
    QImage image(18 * 56, 18, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        int x = 0;
        for (const auto& kind : LineIcon::KindTable()) {
            LineIcon::Render(painter, QRectF(x, 0, 18, 18), kind.first, Qt::black);
            x += 18;
        }
    }
    state.SetItemsProcessed(state.iterations() * 56);
}
BENCHMARK(BM_IconsInARow)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
