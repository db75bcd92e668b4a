#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "Bench.h"

namespace {
struct Side {
    std::string name;
    std::function<void()> run;
};
struct Pair {
    std::string kernel, peer; // peer: "peer:<library>" or "limit:<name>"
};

std::vector<Side>& Sides() {
    static std::vector<Side> sides;
    return sides;
}
std::vector<Pair>& Pairs() {
    static std::vector<Pair> pairs;
    return pairs;
}
std::vector<std::string>& Notes() {
    static std::vector<std::string> notes;
    return notes;
}

void Register(const std::string& name, std::function<int64_t()> units, const char* unitName,
              std::function<void()> run) {
    Sides().push_back({name, run});
    benchmark::RegisterBenchmark(name.c_str(), [run, units, unitName](benchmark::State& state) {
        for (auto _ : state)
            run();
        state.counters[unitName] =
            benchmark::Counter((double)units() * (double)state.iterations(), benchmark::Counter::kIsRate);
    });
}

// Keeps the real time of each run (the median aggregate when repetitions are asked for).
// Never coloured: run.sh filters the lines that follow the table, and an escape code would hide them.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            times[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// A kernel paired with several peers runs our side once.
void Add(const std::string& kernel, const std::string& other, std::function<int64_t()> units, const char* unitName,
         std::function<void()> ours, std::function<void()> theirs) {
    std::string name = kernel + "/ours";
    bool known = false;
    for (const Side& side : Sides())
        known = known || side.name == name;
    if (!known) Register(name, units, unitName, std::move(ours));
    Register(kernel + "/" + other, units, unitName, std::move(theirs));
    Pairs().push_back({kernel, other});
}
} // namespace

void BenchPair(const std::string& kernel, const std::string& peer, std::function<int64_t()> units, const char* unitName,
               std::function<void()> ours, std::function<void()> theirs) {
    Add(kernel, "peer:" + peer, std::move(units), unitName, std::move(ours), std::move(theirs));
}

void BenchLimit(const std::string& kernel, const std::string& limit, std::function<int64_t()> units,
                const char* unitName, std::function<void()> ours, std::function<void()> bound) {
    Add(kernel, "limit:" + limit, std::move(units), unitName, std::move(ours), std::move(bound));
}

void BenchLimit(const std::string& kernel, const std::string& limit, int64_t units, const char* unitName,
                std::function<void()> ours, std::function<void()> bound) {
    BenchLimit(
        kernel, limit, [units] { return units; }, unitName, std::move(ours), std::move(bound));
}

void BenchPair(const std::string& kernel, const std::string& peer, int64_t units, const char* unitName,
               std::function<void()> ours, std::function<void()> theirs) {
    BenchPair(
        kernel, peer, [units] { return units; }, unitName, std::move(ours), std::move(theirs));
}

void BenchOurs(const std::string& kernel, std::function<int64_t()> units, const char* unitName,
               std::function<void()> ours) {
    Register(kernel + "/ours", std::move(units), unitName, std::move(ours));
}

// Spent on the thread's own clock, as a kernel's work is: on a loaded core the wait stretches as the kernel does,
// so the ratio reads as on a quiet one.
void BenchFrameBudget() {
    auto now = [] {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
    };
    const int64_t end = now() + 16667000;
    while (now() < end)
        benchmark::ClobberMemory();
}

// A kernel that notes its figure on every run prints it once, with the last value.
void BenchNote(const std::string& kernel, const std::string& name, double value) {
    char line[256];
    std::snprintf(line, sizeof line, "NOTE %s %s = %.6g", kernel.c_str(), name.c_str(), value);
    const std::string key = "NOTE " + kernel + " " + name + " =";
    for (std::string& note : Notes()) {
        if (note.compare(0, key.size(), key)) continue;
        note = line;
        return;
    }
    Notes().push_back(line);
}

int main(int argc, char** argv) {
    // --once=<name> runs one side once, for instruction counts under callgrind.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--once=", 7)) continue;
        for (const Side& side : Sides()) {
            if (side.name == argv[i] + 7) {
                side.run();
                return 0;
            }
        }
        std::fprintf(stderr, "no benchmark named %s\n", argv[i] + 7);
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const std::string& note : Notes())
        std::printf("%s\n", note.c_str());
    for (const Pair& pair : Pairs()) {
        auto ours = reporter.times.find(pair.kernel + "/ours");
        auto theirs = reporter.times.find(pair.kernel + "/" + pair.peer);
        if (ours == reporter.times.end() || theirs == reporter.times.end() || theirs->second <= 0) continue;
        // A peer prints by its library's name, a limit with its prefix.
        std::string other = pair.peer.compare(0, 5, "peer:") ? pair.peer : pair.peer.substr(5);
        std::printf("RATIO %s ours/%s = %.3f\n", pair.kernel.c_str(), other.c_str(), ours->second / theirs->second);
    }
    benchmark::Shutdown();
    return 0;
}
