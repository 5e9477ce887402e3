#include "platform/linux/mount_table.h"

#include <fcntl.h>
#include <libmount.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/base/path_resolver.h"
#include "platform/base/resource_shortage.h"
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

// libmount turns a mount source of /dev/root into the device that the host has under the
// mount's numbers, looked up on the host (its sysfs, its /dev, its kernel command line)
// whatever system the table is of. Such a source is marked before libmount parses the
// line, as "/dev/root" and an escaped line break, which it leaves alone, and the record
// gets it back as the table gives it.
constexpr std::string_view kRootSource = " /dev/root ";
constexpr std::string_view kMarkedRootSource = " /dev/root\\012 ";
constexpr std::string_view kMarkedRootParsed = "/dev/root\n";

// Whether the text before a source candidate on its line ends with the separator and
// the file system type: " - ext4".
bool IsSourceField(std::string_view line) {
  std::size_t separator = line.rfind(" - ");
  return separator != std::string_view::npos && line.find(' ', separator + 3) == std::string_view::npos;
}

// The lines with every /dev/root source marked; nothing when there is none.
std::optional<std::string> MarkRootSources(std::string_view lines) {
  std::size_t found = lines.find(kRootSource);
  if (found == std::string_view::npos) return std::nullopt;
  std::string marked;
  std::size_t copied = 0;
  for (; found != std::string_view::npos; found = lines.find(kRootSource, found + 1)) {
    std::size_t lineStart = lines.rfind('\n', found);
    lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    if (!IsSourceField(lines.substr(lineStart, found - lineStart))) continue;
    marked.append(lines.substr(copied, found - copied));
    marked.append(kMarkedRootSource);
    copied = found + kRootSource.size();
  }
  marked.append(lines.substr(copied));
  return marked;
}

// Whether an option list of libmount's holds the option.
bool HasOption(const char *options, const char *name) {
  return options != nullptr && mnt_optstr_get_option(options, name, nullptr, nullptr) == 0;
}

// A mount as libmount parsed its line. The mount point is taken with its "." and ".."
// (never above "/"), as the card rules judge it; the kernel writes none.
MountRecord RecordOf(libmnt_fs *fs) {
  MountRecord record;
  record.id = mnt_fs_get_id(fs);
  record.root = Text(mnt_fs_get_root(fs));
  record.source = Text(mnt_fs_get_source(fs));
  if (record.source == kMarkedRootParsed) record.source = "/dev/root";
  if (const char *target = mnt_fs_get_target(fs); target != nullptr && target[0] != 0) {
    record.target = UnderRoot("/", target);
  }
  record.fsType = Text(mnt_fs_get_fstype(fs));
  dev_t device = mnt_fs_get_devno(fs);
  record.major = ::major(device);
  record.minor = ::minor(device);
  record.pseudo = mnt_fs_is_pseudofs(fs) != 0;
  record.network = mnt_fs_is_netfs(fs) != 0;
  // "ro" among the mount's own options or its file system's, looked up in libmount's
  // strings as they are, without the merged copy that matching options would make.
  record.readOnly = HasOption(mnt_fs_get_vfs_options(fs), "ro") || HasOption(mnt_fs_get_fs_options(fs), "ro");
  return record;
}

void TakeRecords(libmnt_table *table, const std::function<void(MountRecord &&)> &take) {
  std::unique_ptr<libmnt_iter, IterFree> iter(mnt_new_iter(MNT_ITER_FORWARD));
  if (!iter) {
    NoteShortage(ENOMEM);
    return;
  }
  libmnt_fs *fs = nullptr;
  while (mnt_table_next_fs(table, iter.get(), &fs) == 0) {
    MountRecord record = RecordOf(fs);
    if (!record.target.empty()) take(std::move(record));
  }
}

// Lines parsed into one table at a time by ForEachMount.
constexpr std::size_t kLinesAtOnce = 256;

// The name libmount is told the text comes from. The text is read already, and libmount
// tells the mountinfo form from the lines themselves; a name would make it resolve that
// name for every table (getcwd and readlink of a relative one) to learn whose mounts they
// are. An empty name is resolved to nothing, with no lookup.
constexpr const char *kParsedName = "";

Table NewTable() {
  Table table(mnt_new_table());
  if (table) {
    mnt_table_set_parser_errcb(table.get(), SkipBadLine);
  } else {
    NoteShortage(ENOMEM);
  }
  return table;
}

// Parses whole lines into one table and hands over their mounts; false when the
// memory for it could not be had.
bool TakeLines(std::string_view lines, const std::function<void(MountRecord &&)> &take) {
  std::optional<std::string> marked = MarkRootSources(lines);
  if (marked) lines = *marked;
  std::unique_ptr<std::FILE, FileClose> stream(fmemopen(const_cast<char *>(lines.data()), lines.size(), "r"));
  if (!stream) {
    NoteShortage(errno);
    return false;
  }
  Table table = NewTable();
  if (!table) return false;
  if (mnt_table_parse_stream(table.get(), stream.get(), kParsedName) == 0) TakeRecords(table.get(), take);
  return true;
}

}  // namespace

std::vector<MountRecord> ParseMountInfo(std::string_view text) {
  std::vector<MountRecord> records;
  ForEachMount(text, [&](MountRecord &&record) { records.push_back(std::move(record)); });
  return records;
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
    if (!TakeLines(piece, take)) return;
  }
}

namespace {

// The first fields of a mountinfo line: "ID PARENT MAJOR:MINOR ROOT TARGET ..."; nothing
// when the line does not have them in that form.
std::optional<MountLine> FirstPass(std::string_view line) {
  std::string_view fields[5];
  std::size_t at = 0;
  for (std::string_view &field : fields) {
    std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos) return std::nullopt;
    field = line.substr(at, end - at);
    at = end + 1;
  }
  MountLine parsed;
  std::string_view numbers = fields[2];
  std::size_t colon = numbers.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == numbers.size()) return std::nullopt;
  auto number = [](std::string_view digits, unsigned &value) {
    if (digits.size() > 9) return false;
    value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
  };
  if (!number(numbers.substr(0, colon), parsed.major) || !number(numbers.substr(colon + 1), parsed.minor)) {
    return std::nullopt;
  }
  parsed.target = fields[4];
  return parsed;
}

void ParsePiece(std::string_view piece, const std::function<void(MountRecord &&)> &take) {
  TakeLines(piece, take);
}

}  // namespace

void ForEachMountOf(std::string_view text, const std::function<bool(const MountLine &)> &keep,
                    const std::function<void(MountRecord &&)> &take,
                    const std::function<void(const MountLine &)> &passed) {
  std::string piece;                      // the kept lines not parsed yet
  std::vector<std::string> pieceTargets;  // their mount points, as the table writes them
  auto flush = [&] {
    if (!piece.empty()) ParsePiece(piece, take);
    piece.clear();
    pieceTargets.clear();
  };
  while (!text.empty()) {
    std::size_t newline = text.find('\n');
    std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end);
    std::optional<MountLine> first = FirstPass(line);
    if (!first || keep(*first)) {
      piece.append(line);
      if (newline == std::string_view::npos) piece += '\n';
      pieceTargets.emplace_back(first ? first->target : std::string_view());
      if (pieceTargets.size() == kLinesAtOnce) flush();
      continue;
    }
    // A line passed over may hide a kept one on its folder: that one is taken first.
    for (const std::string &target : pieceTargets) {
      if (target == first->target) {
        flush();
        break;
      }
    }
    passed(*first);
  }
  flush();
}

bool IsPlainMountPoint(std::string_view target) {
  if (target.empty() || target.front() != '/') return false;
  if (target.size() > 1 && target.back() == '/') return false;
  for (std::string_view dots : {"//", "/./", "/../"}) {
    if (target.find(dots) != std::string_view::npos) return false;
  }
  return !target.ends_with("/.") && !target.ends_with("/..");
}

std::string DecodedTarget(std::string_view target) {
  std::string decoded;
  decoded.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '\\' && i + 3 < target.size()) {
      char a = target[i + 1], b = target[i + 2], c = target[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        decoded += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    decoded += target[i];
  }
  return decoded;
}

bool MountInfoFile::MayHaveChanged() {
  if (!fd_ || !watched_) return true;
  pollfd watch{fd_.get(), POLLPRI, 0};
  int ready = ::poll(&watch, 1, 0);
  // A mount event shows as POLLPRI (with POLLERR); a failed poll cannot vouch for anything.
  return ready != 0;
}

UniqueFd MountInfoFile::OpenWatch(RootResolver &resolver) {
  UniqueFd fd = std::move(resolver.OpenForReading("/proc/self/mountinfo").fd);
  struct statfs system {};
  if (!fd || ::fstatfs(fd.get(), &system) != 0 || system.f_type != PROC_SUPER_MAGIC) return UniqueFd();
  return fd;
}

std::optional<std::string> MountInfoFile::ReadText(RootResolver &resolver) {
  if (fd_) {
    // The kernel's file is read again from its start; the poll mark is cleared first, so
    // that an event during the read shows at the next question.
    MayHaveChanged();
    if (::lseek(fd_.get(), 0, SEEK_SET) != 0) {
      fd_ = UniqueFd();
      return std::nullopt;
    }
    std::optional<std::string> text = ReadSmallFile(fd_.get(), kMountTableLimit);
    if (!text) fd_ = UniqueFd();
    return text;
  }
  // A plain file is looked up afresh for every read: it may be replaced by another one.
  // Found as a path only, it is opened for reading once it is known to be a regular file;
  // while the path names the very file read last, which is held open, so that no other
  // file can take its number, that one is read again from its start.
  struct stat status {};
  Resolved found = resolver.Open("/proc/self/mountinfo");
  if (!found.fd || ::fstat(found.fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    plain_ = UniqueFd();
    return std::nullopt;
  }
  if (!plain_ || status.st_dev != plainDevice_ || status.st_ino != plainInode_) {
    plain_ = Reopen(found.fd.get(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    plainDevice_ = status.st_dev;
    plainInode_ = status.st_ino;
    struct statfs system {};
    if (plain_ && ::fstatfs(plain_.get(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC) {
      // The kernel's own file, which marks mount events: kept for good. The status just
      // taken serves its first read.
      watched_ = true;
      fd_ = std::move(plain_);
      std::optional<std::string> text = ReadSmallFile(fd_.get(), status, kMountTableLimit);
      if (!text) fd_ = UniqueFd();
      return text;
    }
  }
  if (!plain_) return std::nullopt;
  std::optional<std::string> text = ReadSmallFileFromStart(plain_.get(), status, kMountTableLimit);
  if (!text) plain_ = UniqueFd();
  return text;
}

}  // namespace platform::linux_source
