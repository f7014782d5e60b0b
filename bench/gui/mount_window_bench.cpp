// The mount manager's window over 1,000 and 10,000 catalogued containers,
// on the offscreen platform: the time to the first paint (document load,
// frame and panes built and filled, one full paint) and to a full refresh
// (F5: every header re-read, the catalogue reloaded, both panes redrawn and
// painted), beside the core's load time alone. A third figure is an outside
// change of ContainerFiles (message 0x664) reaching the drive list: the
// handler runs as one dispatched call, so the row shows it within one
// event-loop turn; the benchmark fails if it does not. A fourth is a burst
// of three such changes within one turn, which share one refresh.

#include <QApplication>
#include <QPixmap>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "bench/mount/bench_catalogue.h"
#include "mount/frame_core.h"
#include "mount/frame_layout.h"
#include "mount/gui/main_frame.h"
#include "mount/gui/container_model.h"
#include "mount/gui/image_view.h"
#include "mount/gui/mount_view.h"

namespace {

using mount::bench::Catalogue;
using mount::bench::NoMessages;

class NoTray : public mount::TrayPort {
public:
    bool addIcon(host::UINT, const std::string&) override { return false; }
    void removeIcon(host::UINT) override {}
};

struct Window {
    explicit Window(host::DWORD viewBits) {
        common::writeProductDword("MountViewSize", viewBits);
        doc = std::make_unique<mount::CMountDoc>(messages, host::VER_PLATFORM_WIN32_WINDOWS);
        mount::gui::CMainFrame::Ports ports{&messages, &tray, {}, 4};
        frame = std::make_unique<mount::gui::CMainFrame>(*doc, ports);
        doc->OnNewDocument();
        frame->show();
        benchmark::DoNotOptimize(frame->grab());
    }
    ~Window() {
        frame->CloseForGood();
        frame.reset();
        doc.reset();
    }
    NoMessages messages;
    NoTray tray;
    std::unique_ptr<mount::CMountDoc> doc;
    std::unique_ptr<mount::gui::CMainFrame> frame;
};

void perContainer(benchmark::State& state, int n) {
    state.counters["us_per_container"] =
        benchmark::Counter(static_cast<double>(n) * state.iterations() / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

host::DWORD modeBits(int mode) { return mode == 0 ? mount::kViewLargeIcons : mount::kViewDetails; }

void BM_CoreLoad(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Catalogue catalogue(n);
    NoMessages messages;
    for (auto _ : state) {
        auto doc = std::make_unique<mount::CMountDoc>(messages, host::VER_PLATFORM_WIN32_WINDOWS);
        benchmark::DoNotOptimize(doc->EntryCount());
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    perContainer(state, n);
}

void BM_WindowFirstPaint(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Catalogue catalogue(n);
    for (auto _ : state) {
        auto window = std::make_unique<Window>(modeBits(static_cast<int>(state.range(1))));
        if (window->doc->EntryCount() != n) state.SkipWithError("catalogue not loaded");
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    perContainer(state, n);
}

void BM_WindowFullRefresh(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Catalogue catalogue(n);
    Window window(modeBits(static_cast<int>(state.range(1))));
    for (auto _ : state) {
        window.doc->OnRefreshCommand();
        benchmark::DoNotOptimize(window.frame->grab());
    }
    perContainer(state, n);
}

void BM_OutsideChangeToDriveList(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Catalogue catalogue(n);
    Window window(mount::kViewDetails);
    QAbstractItemModel* drives = window.frame->DriveView()->model();
    int turn = 0;
    for (auto _ : state) {
        const std::string path = mount::bench::containerPath(++turn % n);
        common::writeProductString(common::kContainerFiles, path + ";;");
        bool handled = false;
        mount::HandleDocumentMessage(*window.doc, common::WM_MOUNT_RESYNC, &handled);
        if (drives->index(0, 1).data().toString() != "Benchmark disc") state.SkipWithError("drive list not updated");
    }
}

// A burst of three outside changes reaching the window within one turn of
// the event loop, each through the window's own handler as another program's
// 0x664 arrives, until the drive list shows the last and the queue is empty.
// `refreshes` counts the container list's full refreshes per burst.
void BM_OutsideChangeBurst(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Catalogue catalogue(n);
    Window window(mount::kViewDetails);
    const host::HWND hwnd = host::FindWindow(nullptr, "Solvane");
    QAbstractItemModel* containers = window.frame->ImageView()->Model();
    QAbstractItemModel* drives = window.frame->DriveView()->model();
    int refreshes = 0;
    QObject::connect(containers, &QAbstractItemModel::dataChanged, [&](const QModelIndex& a, const QModelIndex& b) {
        if (a.row() == 0 && b.row() == containers->rowCount() - 1) ++refreshes;
    });
    int turn = 0;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            const std::string layout = mount::bench::containerPath(++turn % n) + ";" +
                                       mount::bench::containerPath((turn + 7) % n) + ";";
            QMetaObject::invokeMethod(
                qApp,
                [hwnd, layout] {
                    common::writeProductString(common::kContainerFiles, layout);
                    host::SendMessage(hwnd, common::WM_MOUNT_RESYNC, 0, 0);
                },
                Qt::QueuedConnection);
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (window.doc->EntryInUnit(0) != window.doc->Entry(window.doc->FindEntry(mount::bench::containerPath(turn % n))))
            state.SkipWithError("drive list not updated");
    }
    state.counters["refreshes"] = benchmark::Counter(refreshes, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_CoreLoad)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// An empty catalogue beside 2,000 and 10,000: the difference is what the
// catalogue costs the first paint.
BENCHMARK(BM_WindowFirstPaint)
    ->ArgsProduct({{0, 2000, 10000}, {0, 1}})
    ->ArgNames({"containers", "details"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowFullRefresh)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->ArgNames({"containers", "details"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutsideChangeToDriveList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OutsideChangeBurst)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
