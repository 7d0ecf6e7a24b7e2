// Resolving the control styles of a 1,000-row list: every row is a section
// row with an avatar, a presence dot, two texts, a badge and a chip button.
#include "App/Ostrel.App/Themes/StyleResolver.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

using namespace Ostrel::App::Themes;

namespace {

StyleElement Element(const char* type, QStringList classes, bool templated = false)
{
    StyleElement e;
    e.Types = {QString::fromLatin1(type)};
    if (templated)
        e.Types << QStringLiteral("ContentControl") << QStringLiteral("Control");
    e.Classes = std::move(classes);
    e.Templated = templated;
    return e;
}

// The paths of one row's elements, root first.
QList<QList<StyleElement>> RowPaths(int row)
{
    const QList<StyleElement> base{Element("Window", {}), Element("Border", {QStringLiteral("section")}),
                                   Element("Border", {QStringLiteral("row")})};
    QList<QList<StyleElement>> paths;
    auto with = [&](QList<StyleElement> tail) { paths.append(base + tail); };
    with({});
    with({Element("Border", {QStringLiteral("avatar")})});
    with({Element("Border", {QStringLiteral("avatar")}), Element("TextBlock", {})});
    with({Element("Ellipse", {QStringLiteral("presence"), row % 3 ? QStringLiteral("online") : QStringLiteral("session")})});
    with({Element("TextBlock", {QStringLiteral("heading")})});
    with({Element("TextBlock", {QStringLiteral("secondary"), QStringLiteral("small")})});
    with({Element("Border", {QStringLiteral("badge"), QStringLiteral("info")}), Element("TextBlock", {})});
    with({Element("Button", {QStringLiteral("chip"), QStringLiteral("warning")}, true)});
    return paths;
}

// First showing: a fresh resolver, so the distinct paths are computed once and the rest are cache hits.
void BM_ThousandRowsFirstShow(benchmark::State& state)
{
    const auto rules = StyleResolver::LoadSheet();
    for (auto _ : state) {
        StyleResolver resolver(rules);
        for (int row = 0; row < 1000; ++row) {
            for (const auto& path : RowPaths(row))
                benchmark::DoNotOptimize(resolver.Resolve(path, QStringLiteral("TavrinLight")).get());
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ThousandRowsFirstShow)->Unit(benchmark::kMillisecond);

// A later re-query of every row (a variant switch back, a scroll): all cache hits.
void BM_ThousandRowsCached(benchmark::State& state)
{
    const StyleResolver resolver(StyleResolver::LoadSheet());
    for (int row = 0; row < 1000; ++row)
        for (const auto& path : RowPaths(row))
            resolver.Resolve(path, QStringLiteral("TavrinLight"));
    for (auto _ : state) {
        for (int row = 0; row < 1000; ++row) {
            for (const auto& path : RowPaths(row))
                benchmark::DoNotOptimize(resolver.Resolve(path, QStringLiteral("TavrinLight")).get());
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ThousandRowsCached)->Unit(benchmark::kMillisecond);

// Running the selectors without the cache, for comparison: one path computed per row.
void BM_ThousandRowsUncached(benchmark::State& state)
{
    const auto rules = StyleResolver::LoadSheet();
    for (auto _ : state) {
        for (int row = 0; row < 1000; ++row) {
            StyleResolver resolver(rules);
            benchmark::DoNotOptimize(resolver.Resolve(RowPaths(row)[5], QStringLiteral("TavrinLight")).get());
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ThousandRowsUncached)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
