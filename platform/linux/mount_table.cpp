#include "platform/linux/mount_table.h"

#include <libmount.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <memory>

#include "platform/linux/system_root.h"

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

std::vector<MountRecord> RecordsOf(libmnt_table *table) {
  std::vector<MountRecord> records;
  std::unique_ptr<libmnt_iter, IterFree> iter(mnt_new_iter(MNT_ITER_FORWARD));
  if (!iter) return records;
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
    if (!record.target.empty()) records.push_back(std::move(record));
  }
  return records;
}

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

std::optional<std::string> ReadMountInfoText(const std::string &root) {
  return ReadFileInsideRoot(root, "/proc/self/mountinfo", kMountTableLimit);
}

}  // namespace platform::linux_source
