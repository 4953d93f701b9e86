// The CSV import of the layout editor at its largest: a file of 2^20 points
// (the most the reader takes) read into the editor, its point list filled
// and its canvas drawn and painted, in a shown editor. Two files: a path of
// short steps (what a traced figure looks like) and points scattered over
// the whole visible area (long crossing segments, the costliest picture).
// Prints the import's wall-clock seconds against the goal of two seconds,
// and how much of it the reading alone takes.
//
// Needs a display: run it as
//   xvfb-run -a -s "-screen 0 1600x1200x24" build/bench/bench_csv_import
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <wx/app.h>
#include <wx/utils.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/module_folder.h"
#include "bench/bench_support.h"
#include "layout/layout_data.h"
#include "ui/layout_dlg.h"
#include "ui/toolkit.h"

namespace velmark::bench {
namespace {

namespace fs = std::filesystem;

constexpr size_t kPoints = kMaxCsvPoints;

std::string g_pathFile;
std::string g_scatterFile;
LayoutDlg* g_dialog = nullptr;

// A figure traced in small steps: a rosette round the middle of the image.
void WritePathFile(const std::string& file) {
    std::ofstream out(file, std::ios::binary);
    for (size_t i = 0; i < kPoints; ++i) {
        const double t = static_cast<double>(i) * 0.0005;
        const double r = 40 + 30 * std::sin(t * 7);
        out << static_cast<int>(50 + r * std::cos(t)) << ',' << static_cast<int>(50 + r * std::sin(t)) << "\r\n";
    }
}

// Points all over the canvas's visible area (-50 % .. 150 %).
void WriteScatterFile(const std::string& file) {
    std::ofstream out(file, std::ios::binary);
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFF) % 200 - 50;
    };
    for (size_t i = 0; i < kPoints; ++i) out << next() << ',' << next() << '\n';
}

// Lets the toolkit paint what is pending.
void Settle() {
    wxYield();
    g_dialog->Update();
}

void BM_CsvReadOnly(benchmark::State& state) {
    LayoutData layout;
    for (auto _ : state) {
        ReadCsvPositions(g_pathFile, layout);
        benchmark::DoNotOptimize(layout.points.data());
    }
    if (layout.points.size() != kPoints) state.SkipWithError("the file was not read whole");
}

void Import(benchmark::State& state, const std::string& file) {
    for (auto _ : state) {
        g_dialog->linePanel->ImportCsv(file);
        Settle();
    }
    if (g_dialog->layout.points.size() != kPoints || g_dialog->linePanel->list->GetCount() != kPoints)
        state.SkipWithError("the import did not fill the list");
    // Back to a small layout between the cases.
    g_dialog->layout.Reset();
    g_dialog->canvas->Refill();
    Settle();
}

void BM_CsvImportPath(benchmark::State& state) { Import(state, g_pathFile); }
void BM_CsvImportScatter(benchmark::State& state) { Import(state, g_scatterFile); }

}  // namespace
}  // namespace velmark::bench

int main(int argc, char** argv) {
    using namespace velmark;
    using namespace velmark::bench;
    const fs::path folder = fs::temp_directory_path() / ("velmark-csv-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    SetModuleFolder(folder.string());
    EnsureToolkit();
    if (!ToolkitHasDisplay()) {
        std::fprintf(stderr,
                     "bench_csv_import needs a display; run it under\n"
                     "  xvfb-run -a -s \"-screen 0 1600x1200x24\" %s\n",
                     argv[0]);
        ShutdownToolkit();
        fs::remove_all(folder);
        return 1;
    }
    g_pathFile = (folder / "path.csv").string();
    g_scatterFile = (folder / "scatter.csv").string();
    WritePathFile(g_pathFile);
    WriteScatterFile(g_scatterFile);

    g_dialog = new LayoutDlg(nullptr);
    g_dialog->Show();
    for (int i = 0; i < 20; ++i) {
        wxYield();
        wxMilliSleep(10);
    }

    // Wall-clock time: the user waits for the whole import, painting
    // included.
    Fastest(benchmark::RegisterBenchmark("BM_CsvReadOnly", BM_CsvReadOnly)->Iterations(1)->UseRealTime(), 3);
    Fastest(benchmark::RegisterBenchmark("BM_CsvImportPath", BM_CsvImportPath)->Iterations(1)->UseRealTime(), 3);
    Fastest(benchmark::RegisterBenchmark("BM_CsvImportScatter", BM_CsvImportScatter)->Iterations(1)->UseRealTime(),
            3);

    RecordingReporter reporter;
    const bool ran = RunCases(argc, argv, reporter);
    if (ran) {
        std::printf("\nCSV import of %zu points into the layout editor (list, canvas, paint):\n", kPoints);
        const double path = reporter.WallSeconds("BM_CsvImportPath");
        const double scatter = reporter.WallSeconds("BM_CsvImportScatter");
        const double read = reporter.WallSeconds("BM_CsvReadOnly");
        std::printf("  %-52s %8.3f s\n", "import, traced path", path);
        std::printf("  %-52s %8.3f s\n", "import, scattered points", scatter);
        PrintRatio("import (traced path) / 1 second", path, 1.0, false, 2.0);
        PrintRatio("import (scattered points) / 1 second", scatter, 1.0, false, 2.0);
        PrintRatio("reading alone / import (traced path)", read, path, false, 1.0);
    }
    g_dialog->Destroy();
    wxYield();
    ShutdownToolkit();
    fs::remove_all(folder);
    return ran ? 0 : 1;
}
