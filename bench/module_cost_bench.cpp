// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// What the module costs a recorder: a frame through the module against the
// six one-byte writes the protocol mandates, the time a paced request blocks
// its caller against its pauses, and the size of the armhf module.
//
//   build/native/bench/module_bench [--armhf-module PATH] [benchmark flags]
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <benchmark/benchmark.h>

#include "support/module_loader.h"
#include "tavo_cctv.h"

namespace {

// Times a loaded module's requests against /dev/null and prints them beside the least they could
// cost. The benchmark bodies reach the module and the descriptor only through the two globals, so
// main loads the module, opens the descriptor and binds both before it runs anything. Collector
// picks the medians out of the results as they are reported, and main divides them by a measured
// or fixed floor. The size report is independent of the timings and comes last.
tavo::ModuleApi g_module;
int g_line = -1; // /dev/null: the kernel's cheapest write

// Scan 0 is one frame with no pause, so the time is frame building plus six writes.
void BM_FrameThroughModule(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_module.autoscan(0));
}

void BM_SixWritesFloor(benchmark::State &state)
{
    // The frame the module sends for scan 0 at address 1; the last byte is the XOR of the others:
    // 01 ^ 00 ^ 11 ^ 01 ^ 00 = 11.
    const uint8_t frame[6] = {0x01, 0x00, 0x11, 0x01, 0x00, 0x11};
    for (auto _ : state)
        for (const uint8_t &b : frame)
            benchmark::DoNotOptimize(write(g_line, &b, 1));
}

void BM_StopSequence(benchmark::State &state)
{
    for (auto _ : state)
        g_module.set_move(0);
}

void BM_PresetRecall(benchmark::State &state)
{
    for (auto _ : state)
        g_module.preset_move(1);
}

// Two drive frames with one pause between them. This holds only while the menu is closed, as at
// load; with it open, up-left sends nothing.
void BM_Diagonal(benchmark::State &state)
{
    for (auto _ : state)
        g_module.set_move(TAVO_PAN_LEFT | TAVO_TILT_UP);
}

// Keeps the median of each benchmark's repetitions, in nanoseconds.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // The multiplier is units per second, so 460 us becomes 460 * 1e9 / 1e6 = 460000 ns. The
        // key is the bare registered name, without the repetition suffixes, which is what main
        // looks up.
        for (const Run &r : runs)
            if (r.aggregate_name == "median")
                median_ns[r.run_name.function_name] =
                    r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> median_ns;
};

// Inside single quotes the shell treats only the quote itself as special, so each one closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string &word)
{
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// What the object occupies once loaded, as size(1) counts it: text (code and
// read-only data), data (writable), bss. On failure, size's own words.
struct Footprint {
    unsigned long long text = 0, data = 0, bss = 0;
};

bool loaded_footprint(const std::string &path, Footprint &f, std::string &error)
{
    // The -- keeps a path that starts with a dash from being read as an option, and 2>&1 brings
    // the tool's complaints into the text returned as the error.
    const std::string command = shell_quoted(TAVO_SIZE) + " -B -- " + shell_quoted(path) + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        error = "cannot run " TAVO_SIZE;
        return false;
    }
    std::string out;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr)
        out += chunk;
    const int status = pclose(pipe);
    // A heading line, then: text data bss dec hex filename.
    const size_t figures = out.find('\n');
    unsigned long long total = 0;
    // The fourth figure must equal the sum of the first three, so 9000, 600 and 40 need 9640;
    // other output is refused rather than misread. The npos test has to precede the pointer
    // arithmetic.
    if (status != 0 || figures == std::string::npos ||
        std::sscanf(out.c_str() + figures + 1, "%llu %llu %llu %llu", &f.text, &f.data, &f.bss, &total) != 4 ||
        f.text + f.data + f.bss != total) {
        error = TAVO_SIZE " -B: " + out;
        return false;
    }
    return true;
}

// Each failure prints a line and returns, so a missing armhf module leaves the exit status alone.
void print_size(const std::string &path)
{
    if (path.empty()) {
        std::printf("armhf module      not given (--armhf-module PATH, or TAVO_ARMHF_MODULE; scripts/bench.sh gives it)\n");
        return;
    }
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) {
        std::printf("armhf module      %s not built (cmake --preset armhf && cmake --build --preset armhf)\n",
                    path.c_str());
        return;
    }
    Footprint f;
    std::string error;
    if (!loaded_footprint(path, f, error)) {
        std::printf("armhf module      %s: cannot read its size: %s\n", path.c_str(), error.c_str());
        return;
    }
    std::printf("armhf module      %s\n", path.c_str());
    std::printf("  stripped file   %lld bytes\n", static_cast<long long>(st.st_size));
    std::printf("  loaded          text %llu, data %llu, bss %llu bytes\n", f.text, f.data, f.bss);
}

} // namespace

int main(int argc, char **argv)
{
    // Runs before the CLI11 parse because it removes the benchmark flags it recognises from argv,
    // which CLI11 would otherwise reject as unknown.
    benchmark::Initialize(&argc, argv);
    CLI::App app{"The module's cost against the protocol's floor."};
    std::string module_path = TAVO_MODULE_PATH;
    std::string armhf_path = TAVO_ARMHF_MODULE;
    app.add_option("--module", module_path, "the module to measure (this machine's build)");
    app.add_option("--armhf-module", armhf_path, "the stripped armhf module whose size to report");
    CLI11_PARSE(app, argc, argv);

    const auto module = tavo::LoadedModule::open(module_path);
    if (!module) {
        std::fprintf(stderr, "module_bench: %s\n", module.refusal().text.c_str());
        return 2;
    }
    g_module = (*module)->api();
    g_line = open("/dev/null", O_WRONLY);
    // Without a bound address set_move returns at once, and its benchmarks would time nothing.
    if (g_line < 0 || g_module.set_address(g_line, 1) != 0) {
        std::fprintf(stderr, "module_bench: cannot bind the module to /dev/null\n");
        return 2;
    }

    constexpr int kRepetitions = 9;
    for (auto *b : {benchmark::RegisterBenchmark("BM_FrameThroughModule", BM_FrameThroughModule),
                    benchmark::RegisterBenchmark("BM_SixWritesFloor", BM_SixWritesFloor)})
        b->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kNanosecond);
    // Wall time matters here: the pauses are sleeps, which CPU time would hardly show.
    for (auto *b : {benchmark::RegisterBenchmark("BM_StopSequence", BM_StopSequence),
                    benchmark::RegisterBenchmark("BM_PresetRecall", BM_PresetRecall),
                    benchmark::RegisterBenchmark("BM_Diagonal", BM_Diagonal)})
        b->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMicrosecond);

    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    auto &m = collector.median_ns;
    // The kernel may end each sleep late by up to this much: at 50000 ns, four pauses can gain 200
    // us.
    const int slack_ns = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    std::printf("\n== medians of %d repetitions\n", kRepetitions);
    if (m.count("BM_FrameThroughModule") && m.count("BM_SixWritesFloor")) {
        const double ratio = m["BM_FrameThroughModule"] / m["BM_SixWritesFloor"];
        std::printf("one frame         module %8.1f ns   floor (six 1-byte writes) %8.1f ns   ratio %.3f  (goal <= 1.05: %s)\n",
                    m["BM_FrameThroughModule"], m["BM_SixWritesFloor"], ratio, ratio <= 1.05 ? "met" : "missed");
    }
    // Each floor is the request's pause count times 100 us, with no allowance for writes.
    const struct {
        const char *name, *label;
        double floor_us;
    } paced[] = {{"BM_StopSequence", "stop sequence", 400},
                 {"BM_PresetRecall", "preset recall", 400},
                 {"BM_Diagonal", "diagonal", 100}};
    // A benchmark left out by a filter has no median, so its row is skipped.
    for (const auto &p : paced)
        if (m.count(p.name))
            std::printf("%-17s blocks %8.1f us   floor (pauses)            %8.1f us   ratio %.3f\n", p.label,
                        m[p.name] / 1000.0, p.floor_us, m[p.name] / 1000.0 / p.floor_us);
    std::printf("timer slack       %d ns per sleep (prctl PR_GET_TIMERSLACK)\n", slack_ns);
    print_size(armhf_path);
    return 0;
}
