// What the module costs a recorder: a frame through the module against the
// six one-byte writes the protocol mandates, the time a paced request blocks
// its caller against its pauses, and the size of the armhf module.
//
//   build/native/bench/module_bench [--armhf-module PATH] [benchmark flags]
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <benchmark/benchmark.h>

#include "elf/elf_image.h"
#include "tavo_cctv.h"

namespace {

struct Module {
    int32_t (*set_address)(int32_t, int32_t);
    int32_t (*set_move)(int32_t);
    int32_t (*preset_move)(int32_t);
    int32_t (*autoscan)(int32_t);
};

Module g_module;
int g_line = -1; // /dev/null: the kernel's cheapest write

void BM_FrameThroughModule(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_module.autoscan(0));
}

void BM_SixWritesFloor(benchmark::State &state)
{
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
        for (const Run &r : runs)
            if (r.aggregate_name == "median")
                median_ns[r.run_name.function_name] =
                    r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> median_ns;
};

void print_size(const std::string &path)
{
    struct stat st{};
    ElfImage elf;
    std::string error;
    if (stat(path.c_str(), &st) != 0 || !read_elf(path, elf, error)) {
        std::printf("armhf module      %s not built (cmake --preset armhf && cmake --build --preset armhf)\n",
                    path.c_str());
        return;
    }
    const LoadedFootprint f = elf.footprint();
    std::printf("armhf module      %s\n", path.c_str());
    std::printf("  stripped file   %lld bytes\n", static_cast<long long>(st.st_size));
    std::printf("  loaded          text %llu, data %llu, bss %llu bytes\n", static_cast<unsigned long long>(f.text),
                static_cast<unsigned long long>(f.data), static_cast<unsigned long long>(f.bss));
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    CLI::App app{"The module's cost against the protocol's floor."};
    std::string module_path = TAVO_MODULE_PATH;
    std::string armhf_path = TAVO_ARMHF_MODULE;
    app.add_option("--module", module_path, "the module to measure (this machine's build)");
    app.add_option("--armhf-module", armhf_path, "the stripped armhf module whose size to report");
    CLI11_PARSE(app, argc, argv);

    void *handle = dlopen(module_path.c_str(), RTLD_NOW);
    if (handle == nullptr) {
        std::fprintf(stderr, "module_bench: %s\n", dlerror());
        return 2;
    }
    g_module.set_address = reinterpret_cast<int32_t (*)(int32_t, int32_t)>(dlsym(handle, "ptz_set_address"));
    g_module.set_move = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(handle, "ptz_set_move"));
    g_module.preset_move = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(handle, "ptz_preset_move"));
    g_module.autoscan = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(handle, "ptz_autoscan"));
    g_line = open("/dev/null", O_WRONLY);
    if (!g_module.set_address || !g_module.set_move || !g_module.preset_move || !g_module.autoscan || g_line < 0 ||
        g_module.set_address(g_line, 1) != 0) {
        std::fprintf(stderr, "module_bench: cannot bind the module to /dev/null\n");
        return 2;
    }

    constexpr int kRepetitions = 9;
    for (auto *b : {benchmark::RegisterBenchmark("BM_FrameThroughModule", BM_FrameThroughModule),
                    benchmark::RegisterBenchmark("BM_SixWritesFloor", BM_SixWritesFloor)})
        b->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kNanosecond);
    for (auto *b : {benchmark::RegisterBenchmark("BM_StopSequence", BM_StopSequence),
                    benchmark::RegisterBenchmark("BM_PresetRecall", BM_PresetRecall),
                    benchmark::RegisterBenchmark("BM_Diagonal", BM_Diagonal)})
        b->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMicrosecond);

    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    auto &m = collector.median_ns;
    const int slack_ns = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    std::printf("\n== medians of %d repetitions\n", kRepetitions);
    if (m.count("BM_FrameThroughModule") && m.count("BM_SixWritesFloor")) {
        const double ratio = m["BM_FrameThroughModule"] / m["BM_SixWritesFloor"];
        std::printf("one frame         module %8.1f ns   floor (six 1-byte writes) %8.1f ns   ratio %.3f  (goal <= 1.05: %s)\n",
                    m["BM_FrameThroughModule"], m["BM_SixWritesFloor"], ratio, ratio <= 1.05 ? "met" : "missed");
    }
    const struct {
        const char *name, *label;
        double floor_us;
    } paced[] = {{"BM_StopSequence", "stop sequence", 400},
                 {"BM_PresetRecall", "preset recall", 400},
                 {"BM_Diagonal", "diagonal", 100}};
    for (const auto &p : paced)
        if (m.count(p.name))
            std::printf("%-17s blocks %8.1f us   floor (pauses)            %8.1f us   ratio %.3f\n", p.label,
                        m[p.name] / 1000.0, p.floor_us, m[p.name] / 1000.0 / p.floor_us);
    std::printf("timer slack       %d ns per sleep (prctl PR_GET_TIMERSLACK)\n", slack_ns);
    print_size(armhf_path);
    return 0;
}
