#include "platform/base/small_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "platform/base/unique_fd.h"

namespace {

using platform::UniqueFd;

// A text of the size whose every byte tells its place, so that a piece read twice, left
// out or put in the wrong place shows.
std::string Numbered(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

// A file of the test's own, removed with it.
class TempFile {
 public:
  explicit TempFile(const std::string &content) {
    char name[] = "/tmp/small_file_test.XXXXXX";
    UniqueFd fd(::mkstemp(name));
    path_ = name;
    EXPECT_TRUE(fd);
    EXPECT_EQ(::write(fd.get(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
  }
  ~TempFile() { ::unlink(path_.c_str()); }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// Files of sizes about the blocks the reading fills (the first of 64 KiB, the next of
// 32 KiB, each later one twice the one before up to 1 MiB: a regular file fills each
// whole) are read
// whole, byte for byte, by path, from an offset by descriptor, and from the start
// whatever the offset; a file one byte over the limit is not read at all.
TEST(SmallFile, ReadsEveryByteOfFilesAboutItsBlocks) {
  constexpr std::size_t kKiB = 1024;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, 64 * kKiB - 1, 64 * kKiB, 64 * kKiB + 1, 96 * kKiB,
                           96 * kKiB + 1, 160 * kKiB + 1, 7 * 64 * kKiB + 4093, 3 * 1024 * kKiB + 5}) {
    SCOPED_TRACE(size);
    const std::string content = Numbered(size);
    TempFile file(content);
    EXPECT_EQ(platform::ReadSmallFile(file.path(), size), content);
    if (size > 0) {
      EXPECT_EQ(platform::ReadSmallFile(file.path(), size - 1), std::nullopt);
    }
    UniqueFd fd(::open(file.path().c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    const std::size_t skipped = size / 3;
    ASSERT_EQ(::lseek(fd.get(), static_cast<off_t>(skipped), SEEK_SET), static_cast<off_t>(skipped));
    EXPECT_EQ(platform::ReadSmallFile(fd.get(), size), content.substr(skipped));
    struct stat status {};
    ASSERT_EQ(::fstat(fd.get(), &status), 0);
    ASSERT_EQ(::lseek(fd.get(), static_cast<off_t>(skipped), SEEK_SET), static_cast<off_t>(skipped));
    EXPECT_EQ(platform::ReadSmallFileFromStart(fd.get(), status, size), content);
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), static_cast<off_t>(skipped));
  }
}

// A file that grew after its size was told is read to its end, whatever size was told, and
// refused once it holds more than the limit.
TEST(SmallFile, ReadsAFileThatGrewAfterItsSizeWasTold) {
  constexpr std::size_t kTold = 100 * 1024, kGrown = 300 * 1024 + 7;
  const std::string content = Numbered(kGrown);
  TempFile file(content.substr(0, kTold));
  UniqueFd fd(::open(file.path().c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
  ASSERT_TRUE(fd);
  struct stat told {};
  ASSERT_EQ(::fstat(fd.get(), &told), 0);
  const std::string more = content.substr(kTold);
  ASSERT_EQ(::write(fd.get(), more.data(), more.size()), static_cast<ssize_t>(more.size()));
  EXPECT_EQ(platform::ReadSmallFileFromStart(fd.get(), told, kGrown), content);
  EXPECT_EQ(platform::ReadSmallFileFromStart(fd.get(), told, kGrown - 1), std::nullopt);
}

// A file that reports no size (as the kernel's /proc files do) may give less than asked
// at any read: a pipe stands for one, written in pieces of a page less a few bytes, and
// every piece is read, across the blocks, up to the end; past the limit it is not read.
TEST(SmallFile, ReadsAFileOfNoSizeThatGivesLittleAtEachRead) {
  for (std::size_t size : {std::size_t{4000}, std::size_t{200 * 1024 + 3}}) {
    for (bool overLimit : {false, true}) {
      SCOPED_TRACE(testing::Message() << size << (overLimit ? " over the limit" : ""));
      const std::string content = Numbered(size);
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      UniqueFd reading(ends[0]), writing(ends[1]);
      std::thread writer([&] {
        for (std::size_t at = 0; at < content.size(); at += 4000) {
          const std::size_t piece = std::min<std::size_t>(4000, content.size() - at);
          if (::write(writing.get(), content.data() + at, piece) != static_cast<ssize_t>(piece)) break;
        }
        writing = UniqueFd();
      });
      struct stat status {};
      status.st_mode = S_IFREG | 0444;
      status.st_size = 0;
      std::optional<std::string> text = platform::ReadSmallFile(reading.get(), status, overLimit ? size - 1 : size);
      reading = UniqueFd();  // a writer still writing (past the limit) stops
      writer.join();
      if (overLimit) {
        EXPECT_EQ(text, std::nullopt);
      } else {
        EXPECT_EQ(text, content);
      }
    }
  }
}

// The kernel's own table of this process's mounts, read as it gives it, equals what a
// stream reads of it.
TEST(SmallFile, ReadsTheKernelsMountTableAsAStreamDoes) {
  std::ifstream stream("/proc/self/mountinfo");
  if (!stream) GTEST_SKIP() << "no /proc/self/mountinfo";
  const std::string expected{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  EXPECT_EQ(platform::ReadSmallFile("/proc/self/mountinfo", 64 * 1024 * 1024), expected);
}

}  // namespace
