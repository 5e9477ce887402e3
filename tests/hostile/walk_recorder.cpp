#include "tests/hostile/walk_recorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "platform/base/heap_blocks.h"

namespace hostile_test {

namespace {

// The non-folder files below base that this process holds open now.
std::vector<std::string> OpenFilesBelow(const std::string &base) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::filesystem::path target = std::filesystem::read_symlink(fd.path(), error);
    if (error) continue;
    std::string text = target.string();
    if (text.size() <= base.size() || text.compare(0, base.size(), base) != 0 || text[base.size()] != '/') continue;
    struct stat status {};
    if (::stat(fd.path().c_str(), &status) != 0 || S_ISDIR(status.st_mode)) continue;
    files.push_back(text.substr(base.size() + 1));
  }
  return files;
}

}  // namespace

std::optional<DWORD> WalkRecorder::VolumeSerial(const platform::CardEntry &card) {
  std::vector<std::string> open = OpenFilesBelow(base_);
  std::string file = open.size() == 1 ? open.front() : "?";
  asked.push_back(file);
  if (onAsk) onAsk(file);
  if (answers && !answers(file)) return std::nullopt;
  return ScriptedCardSource::VolumeSerial(card);
}

WalkRecorder &InstallWalkRecorder(const std::string &base) {
  std::string canonical = std::filesystem::canonical(base).string();
  auto recorder = std::make_unique<WalkRecorder>(canonical);
  WalkRecorder &reference = *recorder;
  platform::UseCardSource(std::move(recorder));
  return reference;
}

Held HeldNow() {
  return Held{platform::OpenStorageHandleCount(), platform::LiveHeapBlockCount()};
}

std::vector<std::string> Sorted(std::vector<std::string> files) {
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace hostile_test
