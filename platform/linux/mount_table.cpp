#include "platform/linux/mount_table.h"

#include <fcntl.h>
#include <libmount.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/base/path_resolver.h"
#include "platform/base/small_file.h"
#include "platform/base/unique_fd.h"

namespace platform::linux_source {

namespace {

struct TableFree {
  void operator()(libmnt_table *table) const { mnt_unref_table(table); }
};
struct IterFree {
  void operator()(libmnt_iter *iter) const { mnt_free_iter(iter); }
};
struct FileClose {
  void operator()(std::FILE *file) const { std::fclose(file); }
};
using Table = std::unique_ptr<libmnt_table, TableFree>;

// libmount reports a line it cannot parse through this callback; a positive result
// skips the line and goes on with the next one.
int SkipBadLine(libmnt_table *, const char *, int) {
  return 1;
}

std::string Text(const char *text) {
  return text != nullptr ? std::string(text) : std::string();
}

void TakeRecords(libmnt_table *table, const std::function<void(MountRecord &&)> &take) {
  std::unique_ptr<libmnt_iter, IterFree> iter(mnt_new_iter(MNT_ITER_FORWARD));
  if (!iter) return;
  libmnt_fs *fs = nullptr;
  while (mnt_table_next_fs(table, iter.get(), &fs) == 0) {
    MountRecord record;
    record.source = Text(mnt_fs_get_source(fs));
    record.target = Text(mnt_fs_get_target(fs));
    record.fsType = Text(mnt_fs_get_fstype(fs));
    dev_t device = mnt_fs_get_devno(fs);
    record.major = ::major(device);
    record.minor = ::minor(device);
    record.pseudo = mnt_fs_is_pseudofs(fs) != 0;
    record.network = mnt_fs_is_netfs(fs) != 0;
    if (!record.target.empty()) take(std::move(record));
  }
}

std::vector<MountRecord> RecordsOf(libmnt_table *table) {
  std::vector<MountRecord> records;
  TakeRecords(table, [&](MountRecord &&record) { records.push_back(std::move(record)); });
  return records;
}

// Lines parsed into one table at a time by ForEachMount.
constexpr std::size_t kLinesAtOnce = 256;

Table NewTable() {
  Table table(mnt_new_table());
  if (table) mnt_table_set_parser_errcb(table.get(), SkipBadLine);
  return table;
}

}  // namespace

std::vector<MountRecord> ParseMountInfo(std::string_view text) {
  if (text.empty()) return {};
  std::unique_ptr<std::FILE, FileClose> stream(fmemopen(const_cast<char *>(text.data()), text.size(), "r"));
  Table table = NewTable();
  if (!stream || !table) return {};
  if (mnt_table_parse_stream(table.get(), stream.get(), "mountinfo") != 0) return {};
  return RecordsOf(table.get());
}

void ForEachMount(std::string_view text, const std::function<void(MountRecord &&)> &take) {
  while (!text.empty()) {
    // A piece of whole lines, so that no line is split between two tables.
    std::size_t end = 0;
    for (std::size_t lines = 0; lines < kLinesAtOnce && end < text.size(); ++lines) {
      std::size_t newline = text.find('\n', end);
      end = newline == std::string_view::npos ? text.size() : newline + 1;
    }
    std::string_view piece = text.substr(0, end);
    text.remove_prefix(end);
    std::unique_ptr<std::FILE, FileClose> stream(fmemopen(const_cast<char *>(piece.data()), piece.size(), "r"));
    Table table = NewTable();
    if (!stream || !table) return;
    if (mnt_table_parse_stream(table.get(), stream.get(), "mountinfo") != 0) continue;
    TakeRecords(table.get(), take);
  }
}

bool MountInfoFile::MayHaveChanged() {
  if (!fd_ || !watched_) return true;
  pollfd watch{fd_.get(), POLLPRI, 0};
  int ready = ::poll(&watch, 1, 0);
  // A mount event shows as POLLPRI (with POLLERR); a failed poll cannot vouch for anything.
  return ready != 0;
}

std::optional<std::string> MountInfoFile::ReadText() {
  if (!fd_) {
    Resolved table = RootResolver(root_).OpenForReading("/proc/self/mountinfo");
    UniqueFd fd = std::move(table.fd);
    if (!fd) return std::nullopt;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    struct statfs system {};
    watched_ = ::fstatfs(fd.get(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
    // A plain file is opened afresh for every read: it may be replaced by another one.
    if (!watched_) return ReadSmallFile(fd.get(), kMountTableLimit);
    fd_ = std::move(fd);
  } else {
    // The kernel's file is read again from its start; the poll mark is cleared first, so
    // that an event during the read shows at the next question.
    MayHaveChanged();
    if (::lseek(fd_.get(), 0, SEEK_SET) != 0) {
      fd_ = UniqueFd();
      return std::nullopt;
    }
  }
  std::optional<std::string> text = ReadSmallFile(fd_.get(), kMountTableLimit);
  if (!text) fd_ = UniqueFd();
  return text;
}

}  // namespace platform::linux_source
