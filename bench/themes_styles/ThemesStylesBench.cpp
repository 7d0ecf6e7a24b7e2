// Resolving the control styles of a 1,000-row list: every row is a section
// row with an avatar, a presence dot, two texts, a badge and a chip button.
#include "App/Ostrel.App/Themes/StyleResolver.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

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

// A re-query as a styled element makes it (a pointer-over change, a variant
// switch back): it holds its parent's path id and its element id, so a hit
// is a few integer hash lookups.
void BM_ThousandRowsRequery(benchmark::State& state)
{
    const StyleResolver resolver(StyleResolver::LoadSheet());
    struct Held {
        int Parent;
        int Element;
    };
    QList<Held> held;
    for (int row = 0; row < 1000; ++row) {
        for (const auto& path : RowPaths(row)) {
            const int parent = resolver.PathId(path.mid(0, path.size() - 1));
            const int element = resolver.InternElement(path.last());
            held.append({parent, element});
            resolver.Resolve(resolver.PathId(parent, element), resolver.VariantId(QStringLiteral("TavrinLight")));
        }
    }
    const int variant = resolver.VariantId(QStringLiteral("TavrinLight"));
    for (auto _ : state) {
        for (const auto& h : held)
            benchmark::DoNotOptimize(resolver.Resolve(resolver.PathId(h.Parent, h.Element), variant).get());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ThousandRowsRequery)->Unit(benchmark::kMillisecond);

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

// The console's table, then each cached way's time per row as a ratio to a
// first resolution without the cache, from the same run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // one run, or the median of repetitions
        for (const auto& run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Iteration && !m_median.count(run.run_name.function_name))
                m_perRow[run.run_name.function_name] = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_perRow[run.run_name.function_name] = run.GetAdjustedRealTime();
                m_median.insert(run.run_name.function_name);
            }
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto base = m_perRow.find("BM_ThousandRowsUncached");
        if (base == m_perRow.end() || base->second <= 0)
            return;
        // Uncached resolves one path per row; the others eight.
        for (const char* name : {"BM_ThousandRowsFirstShow", "BM_ThousandRowsCached", "BM_ThousandRowsRequery"}) {
            if (const auto it = m_perRow.find(name); it != m_perRow.end())
                std::printf("%-26s %8.4f x one uncached resolution per element\n", name, it->second / 8 / base->second);
        }
    }

private:
    std::map<std::string, double> m_perRow;
    std::set<std::string> m_median;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
