// The volume serial search walking a card that holds no file at all, so that it must
// visit every folder, timed against find(1) stopping at the first file of the same tree.
//
//   volume_serial_search_bench [--benchmark_...]
//
// Walk: 10,100 empty folders (100 folders of 100). Shape/W/D: trees of width W and depth
// D, reporting the heap held at the walk's peak (peak_heap_bytes), which must follow the
// depth only.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "bench/heap_peak.h"
#include "cardinfo/volume_serial_search.h"
#include "platform/storage/card_source.h"

extern char **environ;

namespace {

// One card over a host folder, with a readable serial and no block driver.
class BenchCardSource : public platform::CardSource {
 public:
  std::vector<platform::CardEntry> Cards() override { return cards; }
  std::optional<DWORD> VolumeSerial(const platform::CardEntry &) override { return 0x1234ABCD; }
  platform::DriverAnswer DeviceRequest(const platform::CardEntry &, DWORD, std::span<BYTE>) override {
    return {FALSE, ERROR_NOT_SUPPORTED, 0};
  }
  std::vector<platform::CardEntry> cards;
};

class Trees {
 public:
  Trees() {
    std::string pattern = (std::filesystem::temp_directory_path() / "memvista-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    top_ = pattern;
    auto source = std::make_unique<BenchCardSource>();
    source_ = source.get();
    platform::UseCardSource(std::move(source));
  }
  ~Trees() {
    std::error_code ignored;
    std::filesystem::remove_all(top_, ignored);
  }

  // The card "W<width>D<depth>": every folder holds width folders, depth levels deep.
  std::string Card(int width, int depth) {
    std::string name = "W" + std::to_string(width) + "D" + std::to_string(depth);
    if (made_.count(name) == 0) {
      std::filesystem::path root = top_ / name;
      Make(root, width, depth);
      source_->cards.push_back({name, root.string(), false});
      made_[name] = root;
    }
    return name;
  }
  std::filesystem::path Root(const std::string &name) { return made_.at(name); }

 private:
  static void Make(const std::filesystem::path &folder, int width, int depth) {
    std::filesystem::create_directories(folder);
    if (depth == 0) return;
    for (int i = 0; i < width; ++i) Make(folder / ("f" + std::to_string(i)), width, depth - 1);
  }

  std::filesystem::path top_;
  BenchCardSource *source_ = nullptr;
  std::map<std::string, std::filesystem::path> made_;
};

Trees &BenchTrees() {
  static Trees trees;
  return trees;
}

std::u16string CardPath(const std::string &name) {
  return u"\\" + std::u16string(name.begin(), name.end());
}

void Walk(benchmark::State &state) {
  std::u16string path = CardPath(BenchTrees().Card(100, 2));
  for (auto _ : state) {
    DWORD serial = 0;
    int found = FindVolumeSerial(path.c_str(), &serial);
    if (found != 0) state.SkipWithError("the walk found a file on a card of empty folders");
    benchmark::DoNotOptimize(serial);
  }
  state.counters["folders"] = 10100;
}

void FindCommand(benchmark::State &state) {
  std::string root = BenchTrees().Root(BenchTrees().Card(100, 2)).string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1 /* O_WRONLY */, 0);
  char find[] = "find";
  char type[] = "-type";
  char f[] = "f";
  char print[] = "-print";
  char quit[] = "-quit";
  char *argv[] = {find, root.data(), type, f, print, quit, nullptr};
  for (auto _ : state) {
    pid_t child = 0;
    if (posix_spawnp(&child, "find", &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("cannot start find");
      break;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("find failed");
  }
  posix_spawn_file_actions_destroy(&actions);
}

void Shape(benchmark::State &state) {
  int width = static_cast<int>(state.range(0));
  int depth = static_cast<int>(state.range(1));
  std::u16string path = CardPath(BenchTrees().Card(width, depth));
  std::int64_t held = 0;
  for (auto _ : state) {
    DWORD serial = 0;
    std::int64_t before = bench::ResetHeapPeak();
    benchmark::DoNotOptimize(FindVolumeSerial(path.c_str(), &serial));
    held = bench::HeapPeak() - before;
  }
  state.counters["peak_heap_bytes"] = static_cast<double>(held);
  state.counters["per_level"] = static_cast<double>(held) / depth;
}

}  // namespace

BENCHMARK(Walk)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(FindCommand)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Shape)
    ->Args({100, 2})
    ->Args({10, 2})
    ->Args({1, 2})
    ->Args({1, 10})
    ->Args({10, 3})
    ->Args({1, 50})
    ->Args({2, 10})
    ->Args({1, 80})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
