// One pick in the window's card list: the dialog's selection change (the list built
// anew, the picked card's details shown) on the headless driver, over the Linux source
// of the running system. Run it where the mounts to measure are (bench/mounts_vs_lsblk.sh
// runs it in a private mount namespace with many mounts).
//
// Environment: MEMVISTA_BENCH_SCRATCH, an empty folder: when set, a second benchmark
// mounts and unmounts a tmpfs there before every pick (not timed), so that every pick
// follows a change of the mount table and reads it again.
#include <benchmark/benchmark.h>
#include <sys/mount.h>

#include <cstdlib>
#include <string>

#include "platform/linux/linux_card_source.h"
#include "platform/window_api.h"
#include "report/report_dialog.h"
#include "resources/resource_ids.h"
#include "resources/resource_table.h"

namespace {

constexpr WPARAM kSelectionChange = MAKEWPARAM(static_cast<WORD>(IDC_CARD_LIST), CBN_SELCHANGE);

void Pick(benchmark::State &state, const char *scratch) {
  report::MainDialog dialog = report::OpenMainDialog();
  if (dialog.window == nullptr) {
    state.SkipWithError("the main dialog could not be created");
    return;
  }
  HWND list = GetDlgItem(dialog.window, IDC_CARD_LIST);
  LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
  LRESULT position = 0;
  bool mounted = false;
  for (auto _ : state) {
    if (scratch != nullptr) {
      state.PauseTiming();
      int changed = mounted ? ::umount(scratch) : ::mount("none", scratch, "tmpfs", 0, "size=64k");
      if (changed != 0) state.SkipWithError("the scratch folder cannot be mounted on");
      mounted = !mounted;
      state.ResumeTiming();
    }
    position = (position + 1) % count;
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
    SendMessageW(dialog.window, WM_COMMAND, kSelectionChange, reinterpret_cast<LPARAM>(list));
  }
  if (mounted) ::umount(scratch);
  state.counters["cards"] = static_cast<double>(count);
  DestroyWindow(dialog.window);
}

void BM_Pick(benchmark::State &state) {
  Pick(state, nullptr);
}
BENCHMARK(BM_Pick)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_PickAfterAMountChange(benchmark::State &state) {
  const char *scratch = std::getenv("MEMVISTA_BENCH_SCRATCH");
  if (scratch == nullptr || *scratch == 0) {
    state.SkipWithError("MEMVISTA_BENCH_SCRATCH is not set");
    return;
  }
  Pick(state, scratch);
}
BENCHMARK(BM_PickAfterAMountChange)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

// The program's start-up as memvista makes it: its resources, the Linux source of the
// running system.
int main(int argc, char **argv) {
  RegisterProgramResources();
  platform::UseCardSource(platform::MakeLinuxCardSource("/"));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
