// A folder on the way to a card's mount point swapped, again and again while reports run,
// with a link to a decoy folder on the host's own disk that holds a folder of the card's
// name and a file: whatever moment the swap falls on, a report shows the card's own facts
// or none, never the host disk's capacity, and never names the decoy's file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/report/report_run.h"
#include "tests/report_e2e/mounted_volume.h"

namespace {

using report_e2e::MountedVolume;
using report_e2e::VolumeKind;

// The text of one field of the card's object in a JSON report ("" when the card or the
// field is not there).
std::string FieldOf(const std::string &json, const std::string &card, const std::string &field) {
  std::size_t object = json.find("{\"name\": \"" + card + "\"");
  if (object == std::string::npos) return "";
  std::size_t end = json.find('}', object);
  // A string's text, or a number's digits.
  std::string key = "\"" + field + "\": ";
  std::size_t at = json.find(key, object);
  if (at == std::string::npos || at > end) return "";
  at += key.size();
  if (json[at] == '"') return json.substr(at + 1, json.find('"', at + 1) - at - 1);
  return json.substr(at, json.find_first_of(",}", at) - at);
}

bool Exchange(const std::string &one, const std::string &other) {
  return ::syscall(SYS_renameat2, AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0;
}

TEST(SwappedFolder, AFolderSwappedForALinkToTheHostNeverLeadsTheReportOntoTheHost) {
  if (std::string why = MountedVolume::WhyNot(VolumeKind::kExt4); !why.empty()) GTEST_SKIP() << why;
  MountedVolume volume(VolumeKind::kExt4);
  if (!volume.failure().empty()) GTEST_SKIP() << volume.failure();

  // The card again (a bind mount of its volume) at /media/mvswap-XXXXXX/sub/CARD.
  std::string top = "/media/mvswap-XXXXXX";
  ASSERT_NE(mkdtemp(top.data()), nullptr);
  std::string card = "SW" + top.substr(top.size() - 6);
  std::string sub = top + "/sub", link = top + "/decoy-link";
  std::filesystem::create_directories(sub + "/" + card);
  // The decoy on the host's disk: the same names below it, and a file of its own.
  test_support::TempFolder decoy;
  decoy.File("sub/" + card + "/HOST_ONLY_FILE.txt", "host\n");
  std::filesystem::create_directory_symlink(decoy.path() / "sub", link);
  report_test::ProgramRun bound =
      report_test::RunProgram({report_e2e::FindTool("mount"), "--bind", volume.mountPoint(), sub + "/" + card});
  ASSERT_EQ(bound.exitCode, 0) << bound.err;

  report_test::CapacityTexts own = report_test::StatvfsTexts(volume.mountPoint());
  report_test::CapacityTexts host = report_test::StatvfsTexts(decoy.path().string());
  ASSERT_NE(own.capacity, host.capacity) << "the decoy must lie on another file system than the card";
  std::string serial = volume.BlkidSerial();

  std::atomic<bool> stop = false;
  std::atomic<int> swaps = 0;
  std::thread swapper([&] {
    while (!stop) {
      if (Exchange(sub, link)) ++swaps;
    }
  });
  int hostFacts = 0, reports = 0, shown = 0;
  std::vector<std::string> documents;
  std::string example;
  for (int run = 0; run < 200; ++run) {
    std::vector<std::string> arguments = {"--json"};
    if (run % 2 == 1) arguments.push_back("--explain");
    report_test::ProgramRun report = report_test::RunReport(arguments);
    if (report.exitCode != 0) continue;
    ++reports;
    documents.push_back(report.out);
    std::string capacity = FieldOf(report.out, card, "capacity");
    std::string shownSerial = FieldOf(report.out, card, "serial");
    std::string bytes = FieldOf(report.out, card, "capacity_bytes");
    if (!capacity.empty()) ++shown;
    bool onHost = (!capacity.empty() && capacity != own.capacity) || (!shownSerial.empty() && shownSerial != serial) ||
                  (!bytes.empty() && bytes != "null" && bytes != std::to_string(own.totalBytes)) ||
                  report.out.find("HOST_ONLY_FILE") != std::string::npos;
    if (onHost) {
      ++hostFacts;
      if (example.empty()) example = report.out;
    }
  }
  stop = true;
  swapper.join();
  // Back as it was, so that the bind mount is found where it was made.
  if (std::filesystem::is_symlink(sub)) Exchange(sub, link);
  report_test::RunProgram({report_e2e::FindTool("umount"), sub + "/" + card});
  std::error_code ignored;
  std::filesystem::remove_all(top, ignored);

  EXPECT_EQ(report_test::JsonReportFaults(documents), "");
  ASSERT_GT(swaps.load(), 100) << "the folder was hardly swapped";
  ASSERT_GT(reports, 150) << "memvista-report failed in most runs";
  EXPECT_GT(shown, 0) << "the card's own facts were never read";
  EXPECT_EQ(hostFacts, 0) << "of " << reports << " reports; the first:\n" << example;
}

}  // namespace
