// Matching a run's events with annotations: 100,000 events against 100,000 annotations.
// The maximum one-to-one matching (clusters of overlapping windows, each solved for the
// most pairs at the least total distance, in time order) is measured against the
// yardstick of the same run: the nearest-first matching it replaced, kept here (each
// event in time order takes the nearest annotation still free among those it can
// reach). The program ends by printing the ratio of their CPU times and how many more
// pairs the maximum matching finds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_reporter.h"
#include "scoring/event_matching.h"

namespace {

constexpr std::size_t kCount = 100000;
constexpr double kTolerance = 0.5;  // s, the default

// Annotations 0.1 to 1 s long, 0.3 to 4 s apart (so windows sometimes overlap and
// chain), each with 0 to 3 events around it, and a false event between them now and
// then, until there are kCount of each.
struct Case {
    std::vector<Annotation> annotations;
    std::vector<double> events;  // s, in time order
};

const Case& MakeCase() {
    static const Case c = [] {
        Case made;
        std::mt19937 rng(17);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        double at = 1.0;
        std::vector<double> events;
        while (made.annotations.size() < kCount) {
            const double length = 0.1 + 0.9 * unit(rng);
            made.annotations.push_back(Annotation{at, at + length, "a"});
            for (unsigned k = rng() % 4; k > 0; --k) {
                events.push_back(at - 0.6 + (length + 1.2) * unit(rng));
            }
            if (rng() % 4 == 0) events.push_back(at + length + 2.0 * unit(rng));
            at += 0.3 + 3.7 * unit(rng);
        }
        std::sort(events.begin(), events.end());
        events.resize(std::min(events.size(), kCount));
        made.events = std::move(events);
        return made;
    }();
    return c;
}

// Distance from position to the annotation's span, s; 0 inside it.
double SpanDistance(double position, const Annotation& a) {
    if (position < a.start) return a.start - position;
    if (position > a.end) return position - a.end;
    return 0.0;
}

// True when annotation a is nearer to position than b (ties: the earlier, as listed).
bool Nearer(double position, const Annotation& a, const Annotation& b) {
    const double spanA = SpanDistance(position, a);
    const double spanB = SpanDistance(position, b);
    if (spanA != spanB) return spanA < spanB;
    return std::fabs(position - a.start) < std::fabs(position - b.start);
}

// The yardstick: nearest first, in time order. Returns the pairs found.
std::uint64_t NearestFirst(const std::vector<double>& eventPositions,
                           const std::vector<Annotation>& annotations, double tolerance) {
    std::uint64_t pairs = 0;
    std::vector<std::size_t> open;  // windows opened, not closed, not taken
    std::size_t next = 0;
    for (const double at : eventPositions) {
        while (next < annotations.size() && annotations[next].start - tolerance <= at) {
            open.push_back(next++);
        }
        std::size_t kept = 0;
        std::int64_t best = -1;
        for (const std::size_t a : open) {
            if (!(at <= annotations[a].end + tolerance)) continue;
            open[kept++] = a;
            if (WithinTolerance(at, annotations[a], tolerance) &&
                (best < 0 ||
                 Nearer(at, annotations[a], annotations[static_cast<std::size_t>(best)]))) {
                best = static_cast<std::int64_t>(a);
            }
        }
        open.resize(kept);
        if (best < 0) continue;
        ++pairs;
        for (std::size_t i = 0; i < open.size(); ++i) {
            if (open[i] == static_cast<std::size_t>(best)) {
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    return pairs;
}

void BM_NearestFirst(benchmark::State& state) {
    const Case& c = MakeCase();
    std::uint64_t pairs = 0;
    for (auto _ : state) {
        pairs = NearestFirst(c.events, c.annotations, kTolerance);
        benchmark::DoNotOptimize(pairs);
    }
    state.counters["pairs"] = static_cast<double>(pairs);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(c.events.size()));
}
BENCHMARK(BM_NearestFirst)->Unit(benchmark::kMillisecond);

void BM_MaximumMatching(benchmark::State& state) {
    const Case& c = MakeCase();
    std::uint64_t pairs = 0;
    for (auto _ : state) {
        const EventMatch m = MatchEvents(c.events, c.annotations, kTolerance);
        pairs = m.scores.truePositives;
        benchmark::DoNotOptimize(pairs);
    }
    state.counters["pairs"] = static_cast<double>(pairs);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(c.events.size()));
}
BENCHMARK(BM_MaximumMatching)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's CPU time per iteration for the closing ratio: on a shared
// machine it varies less than the wall-clock time.

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CBenchReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double yardstick = reporter.Time("BM_NearestFirst");
    const double matching = reporter.Time("BM_MaximumMatching");
    if (std::isfinite(yardstick) && std::isfinite(matching)) {
        const Case& c = MakeCase();
        std::printf(
            "%zu events, %zu annotations: maximum matching / nearest first, CPU time: %.2f; "
            "pairs %.0f against %.0f\n",
            c.events.size(), c.annotations.size(), matching / yardstick,
            reporter.Counter("BM_MaximumMatching", "pairs"),
            reporter.Counter("BM_NearestFirst", "pairs"));
    }
    benchmark::Shutdown();
    return 0;
}
