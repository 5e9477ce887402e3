#include "platform/linux/mount_table.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/base/path_resolver.h"
#include "platform/base/resource_shortage.h"
#include "platform/base/small_file.h"
#include "platform/base/unique_fd.h"
#include "platform/linux/file_system_kinds.h"
#include "platform/linux/libmount_library.h"

namespace platform::linux_source {

namespace {

struct FileClose {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

// libmount for the readings of one text, loaded when a line first needs it.
class LazyLibMount {
 public:
  // Null when it cannot be loaded: the lines it would read are then left out, as the
  // lines it cannot parse are.
  const LibMount *Get() {
    if (!tried_) {
      tried_ = true;
      loaded_ = LibMount::Load();
    }
    return loaded_.get();
  }

 private:
  bool tried_ = false;
  std::unique_ptr<const LibMount> loaded_;
};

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
bool HasOption(const LibMount &mount, const char *options, const char *name) {
  return options != nullptr && mount.optstr_get_option(options, name, nullptr, nullptr) == 0;
}

// A mount as libmount parsed its line. The mount point is taken with its "." and ".."
// (never above "/"), as the card rules judge it; the kernel writes none.
MountRecord RecordOf(const LibMount &mount, libmnt_fs *fs) {
  MountRecord record;
  record.id = mount.fs_get_id(fs);
  record.root = Text(mount.fs_get_root(fs));
  record.source = Text(mount.fs_get_source(fs));
  if (record.source == kMarkedRootParsed) record.source = "/dev/root";
  if (const char *target = mount.fs_get_target(fs); target != nullptr && target[0] != 0) {
    record.target = UnderRoot("/", target);
  }
  record.fsType = Text(mount.fs_get_fstype(fs));
  dev_t device = mount.fs_get_devno(fs);
  record.major = ::major(device);
  record.minor = ::minor(device);
  // libmount's own judgement, which the table's own reader of the kernel's lines is held
  // to (file_system_kinds.h judges as it does).
  record.pseudo = mount.fs_is_pseudofs(fs) != 0;
  record.network = mount.fs_is_netfs(fs) != 0;
  // "ro" among the mount's own options or its file system's, looked up in libmount's
  // strings as they are, without the merged copy that matching options would make.
  record.readOnly =
      HasOption(mount, mount.fs_get_vfs_options(fs), "ro") || HasOption(mount, mount.fs_get_fs_options(fs), "ro");
  return record;
}

void TakeRecords(const LibMount &mount, libmnt_table *table, const std::function<void(MountRecord &&)> &take) {
  auto freeIter = [&mount](libmnt_iter *iter) { mount.free_iter(iter); };
  std::unique_ptr<libmnt_iter, decltype(freeIter)> iter(mount.new_iter(MNT_ITER_FORWARD), freeIter);
  if (!iter) {
    NoteShortage(ENOMEM);
    return;
  }
  libmnt_fs *fs = nullptr;
  while (mount.table_next_fs(table, iter.get(), &fs) == 0) {
    MountRecord record = RecordOf(mount, fs);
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

// Parses whole lines into one table and hands over their mounts; false when the
// memory for it could not be had.
bool TakeLines(std::string_view lines, const std::function<void(MountRecord &&)> &take, LazyLibMount &library) {
  const LibMount *loaded = library.Get();
  if (loaded == nullptr) return true;
  const LibMount &mount = *loaded;
  std::optional<std::string> marked = MarkRootSources(lines);
  if (marked) lines = *marked;
  std::unique_ptr<std::FILE, FileClose> stream(fmemopen(const_cast<char *>(lines.data()), lines.size(), "r"));
  if (!stream) {
    NoteShortage(errno);
    return false;
  }
  auto unref = [&mount](libmnt_table *table) { mount.unref_table(table); };
  std::unique_ptr<libmnt_table, decltype(unref)> table(mount.new_table(), unref);
  if (!table) {
    NoteShortage(ENOMEM);
    return false;
  }
  mount.table_set_parser_errcb(table.get(), SkipBadLine);
  if (mount.table_parse_stream(table.get(), stream.get(), kParsedName) == 0) TakeRecords(mount, table.get(), take);
  return true;
}

// A line of the kernel's own form, read field by field from the start.
class KernelLine {
 public:
  explicit KernelLine(std::string_view line) : line_(line) {}

  bool AtEnd() const { return at_ == line_.size(); }

  // The one space between two fields.
  bool Space() {
    if (at_ == line_.size() || line_[at_] != ' ') return false;
    ++at_;
    return true;
  }

  // A decimal number of one to nine digits (the kernel writes no sign and no other
  // form), ended by the byte end.
  bool Number(unsigned &value, char end) {
    std::size_t start = at_;
    value = 0;
    while (at_ < line_.size() && line_[at_] >= '0' && line_[at_] <= '9') {
      value = value * 10 + static_cast<unsigned>(line_[at_] - '0');
      ++at_;
    }
    if (at_ == start || at_ - start > 9 || at_ == line_.size() || line_[at_] != end) return false;
    ++at_;
    return true;
  }

  // A field up to the next space or the end of the line, decoded into into; false for an
  // empty field and for one with a byte that the kernel escapes or that libmount would
  // read otherwise.
  bool Field(std::string &into) {
    std::size_t start = at_;
    std::size_t plain = at_;  // the start of the bytes not yet appended
    for (;;) {
      ByteKind kind = SkipOrdinary();
      if (kind == kEnd) break;
      if (kind == kQuote || kind == kComma) {
        ++at_;
        continue;
      }
      char decoded = 0;
      if (kind != kEscape || !Escape(decoded)) return false;
      into.append(line_.data() + plain, at_ - plain);
      into += decoded;
      at_ += 4;
      plain = at_;
    }
    into.append(line_.data() + plain, at_ - plain);
    return at_ != start;
  }

  // An option list up to the next space or the end of the line, as Field judges it, a
  // quote refused too (libmount reads a quoted value as one, commas and all);
  // readOnly is set when "ro" is among the options, with a value or without.
  bool Options(bool &readOnly) {
    std::size_t start = at_;
    std::size_t option = at_;
    for (;;) {
      ByteKind kind = SkipOrdinary();
      if (kind == kEnd) break;
      if (kind == kComma) {
        readOnly = readOnly || IsReadOnly(option, at_);
        option = ++at_;
        continue;
      }
      char decoded = 0;
      if (kind != kEscape || !Escape(decoded)) return false;
      at_ += 4;
    }
    readOnly = readOnly || IsReadOnly(option, at_);
    return at_ != start;
  }

  // An optional field ("shared:N", "master:N", "propagate_from:N", "unbindable"), or the
  // "-" that ends them (then done is set); false for anything else.
  bool OptionalField(bool &done) {
    std::size_t end = line_.find(' ', at_);
    if (end == std::string_view::npos) return false;
    std::string_view field = line_.substr(at_, end - at_);
    done = field == "-";
    if (!done && field != "unbindable") {
      std::size_t colon = field.find(':');
      if (colon == std::string_view::npos) return false;
      std::string_view kind = field.substr(0, colon);
      if (kind != "shared" && kind != "master" && kind != "propagate_from") return false;
      std::string_view digits = field.substr(colon + 1);
      if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
      }
    }
    at_ = end + 1;
    return true;
  }

 private:
  // What a byte is to a field: most are bytes of it; a space or the end of the line ends
  // it; a control character is refused (the kernel escapes tabs and line breaks; libmount
  // reads others otherwise); a quote or a comma matters to an option list.
  enum ByteKind : unsigned char { kOrdinary, kEnd, kEscape, kRefused, kQuote, kComma };
  static constexpr std::array<ByteKind, 256> kByteKinds = [] {
    std::array<ByteKind, 256> kinds{};
    for (std::size_t c = 0; c < 0x20; ++c) kinds[c] = kRefused;
    kinds[0x7f] = kRefused;
    kinds[' '] = kEnd;
    kinds['\\'] = kEscape;
    kinds['"'] = kQuote;
    kinds[','] = kComma;
    return kinds;
  }();

  // Moves past the ordinary bytes from at_; the kind of the byte it stops at. The bytes
  // are walked by a pointer of its own, at_ set once at the end.
  ByteKind SkipOrdinary() {
    const char *const begin = line_.data();
    const char *const end = begin + line_.size();
    const char *at = begin + at_;
    while (at != end && kByteKinds[static_cast<unsigned char>(*at)] == kOrdinary) ++at;
    at_ = static_cast<std::size_t>(at - begin);
    return at == end ? kEnd : kByteKinds[static_cast<unsigned char>(*at)];
  }

  // The escape at at_, one of the four the kernel writes.
  bool Escape(char &decoded) const {
    std::string_view code = line_.substr(at_ + 1, 3);
    if (code == "040") {
      decoded = ' ';
    } else if (code == "011") {
      decoded = '\t';
    } else if (code == "012") {
      decoded = '\n';
    } else if (code == "134") {
      decoded = '\\';
    } else {
      return false;
    }
    return true;
  }

  // Whether the option from begin to end is named "ro": its name ends at its first "="
  // after the first byte, as libmount reads names.
  bool IsReadOnly(std::size_t begin, std::size_t end) const {
    return end - begin >= 2 && line_[begin] == 'r' && line_[begin + 1] == 'o' &&
           (end - begin == 2 || line_[begin + 2] == '=');
  }

  std::string_view line_;
  std::size_t at_ = 0;
};

// Whether libmount, given a text whose first line this is, reads the text as a mountinfo
// text: it does when the line starts with two numbers, whatever follows, unless it holds
// a byte 0 (libmount then passes the line over, and takes the form from the next one).
bool StartsAsMountInfo(std::string_view line) {
  auto digit = [&](std::size_t at) { return at < line.size() && line[at] >= '0' && line[at] <= '9'; };
  std::size_t at = 0;
  while (digit(at)) ++at;
  return at != 0 && at < line.size() && line[at] == ' ' && digit(at + 1) && line.find('\0') == std::string_view::npos;
}

// A first line that sets libmount's reading of a text to the mountinfo form, and that
// it then passes over as a line it cannot parse.
constexpr std::string_view kMountInfoFormLine = "0 0\n";

}  // namespace

std::vector<MountRecord> ParseMountInfo(std::string_view text) {
  std::vector<MountRecord> records;
  ForEachMount(text, [&](MountRecord &&record) { records.push_back(std::move(record)); });
  return records;
}

void ForEachMount(std::string_view text, const std::function<void(MountRecord &&)> &take) {
  LazyLibMount library;
  while (!text.empty()) {
    // A piece of whole lines, so that no line is split between two tables.
    std::size_t end = 0;
    for (std::size_t lines = 0; lines < kLinesAtOnce && end < text.size(); ++lines) {
      std::size_t newline = text.find('\n', end);
      end = newline == std::string_view::npos ? text.size() : newline + 1;
    }
    std::string_view piece = text.substr(0, end);
    text.remove_prefix(end);
    if (!TakeLines(piece, take, library)) return;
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

}  // namespace

void ForEachMountOf(std::string_view text, const std::function<bool(const MountLine &)> &keep,
                    const std::function<void(MountRecord &&)> &take,
                    const std::function<void(const MountLine &)> &passed) {
  // The kept lines make pieces as they did for libmount alone, of whole lines: one ends
  // at kLinesAtOnce lines, and before a passed-over line on the folder of one of its
  // own. libmount reads a piece in the form of its first line (a mountinfo text, or
  // another kind of table), so the parser reads lines only in a piece of the mountinfo
  // form. Those it declines are parsed by libmount in the piece's form, a run of them at
  // a time: when the parser reads the next line, when the piece ends, and before a
  // passed-over line on the folder of a line of the piece. A record the parser reads is
  // handed over at once, after those of the lines before it; none is held for the
  // piece's end.
  enum class Form { kNotYet, kMountInfo, kOther };
  LazyLibMount library;
  Form form = Form::kNotYet;
  std::vector<std::string_view> pieceTargets;  // the mount points of its lines, as the table writes them
  std::string declined;                        // its last lines for libmount, not parsed yet
  auto parseDeclined = [&] {
    if (!declined.empty()) TakeLines(declined, take, library);
    declined.clear();
  };
  auto flush = [&] {
    parseDeclined();
    pieceTargets.clear();
    form = Form::kNotYet;
  };
  while (!text.empty()) {
    std::size_t newline = text.find('\n');
    std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end);
    std::optional<MountLine> first = FirstPass(line);
    if (!first || keep(*first)) {
      std::optional<MountRecord> record = form != Form::kOther ? ParseKernelLine(line) : std::nullopt;
      if (record) {
        parseDeclined();
        take(std::move(*record));
        form = Form::kMountInfo;
      } else {
        if (form == Form::kNotYet) form = StartsAsMountInfo(line) ? Form::kMountInfo : Form::kOther;
        if (declined.empty() && form == Form::kMountInfo) declined = kMountInfoFormLine;
        declined.append(line);
        if (newline == std::string_view::npos) declined += '\n';
      }
      pieceTargets.push_back(first ? first->target : std::string_view());
      if (pieceTargets.size() == kLinesAtOnce) flush();
      continue;
    }
    // A line passed over may hide a kept one on its folder: that one is taken first.
    for (std::string_view target : pieceTargets) {
      if (target == first->target) {
        flush();
        break;
      }
    }
    passed(*first);
  }
  flush();
}

namespace {

// ParseKernelLine's reading, into a record of its own: false for a line in another form.
bool ReadKernelLine(std::string_view text, MountRecord &record) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  KernelLine line(text);
  unsigned id = 0, parent = 0;
  bool readOnly = false;
  if (!line.Number(id, ' ') || !line.Number(parent, ' ') || !line.Number(record.major, ':') ||
      !line.Number(record.minor, ' ') || !line.Field(record.root) || !line.Space() || !line.Field(record.target) ||
      !line.Space() || !line.Options(readOnly) || !line.Space()) {
    return false;
  }
  for (bool done = false; !done;) {
    if (!line.OptionalField(done)) return false;
  }
  if (!line.Field(record.fsType) || !line.Space() || !line.Field(record.source) || !line.Space() ||
      !line.Options(readOnly) || !line.AtEnd()) {
    return false;
  }
  // Some versions of libmount take " (deleted)" off the end of a mount point.
  if (record.target.back() == ')' && record.target.ends_with(" (deleted)")) return false;
  record.id = static_cast<int>(id);
  // A /dev/root source stays as the table gives it, as ForEachMount keeps it, and so
  // does one that the table gives as "/dev/root" and a line break (RecordOf).
  if (record.source.back() == '\n' && record.source == kMarkedRootParsed) record.source.pop_back();
  // The mount point with its "." and ".." taken, as RecordOf takes them. The kernel
  // writes a plain one, which is already in that form (no escape decodes to "/" or
  // ".").
  if (!IsPlainMountPoint(record.target)) record.target = UnderRoot("/", record.target);
  // A mount is a network one only where its type is not a pseudo one as well (nfsd is
  // both), as libmount judges a mount.
  record.pseudo = IsPseudoFileSystem(record.fsType);
  record.network = !record.pseudo && IsNetworkFileSystem(record.fsType);
  record.readOnly = readOnly;
  return true;
}

}  // namespace

// The record is read where it is returned, with no copy of it made.
std::optional<MountRecord> ParseKernelLine(std::string_view text) {
  std::optional<MountRecord> record(std::in_place);
  if (!ReadKernelLine(text, *record)) record.reset();
  return record;
}

bool IsPlainMountPoint(std::string_view target) {
  const std::size_t size = target.size();
  if (size == 0 || target[0] != '/') return false;
  if (size == 1) return true;
  // Every part after a "/" is a name: not empty (no "//", no "/" at the end), no "." and
  // no "..". The last byte is no "/", so a name follows each "/".
  if (target[size - 1] == '/') return false;
  // From one "/" to the next, found by memchr.
  const char *const end = target.data() + size;
  for (const char *slash = target.data(); slash != nullptr;
       slash = static_cast<const char *>(std::memchr(slash + 1, '/', static_cast<std::size_t>(end - slash - 1)))) {
    const char *part = slash + 1;
    const std::size_t left = static_cast<std::size_t>(end - part);
    if (part[0] == '/') return false;
    if (part[0] == '.' && (left == 1 || part[1] == '/' || (part[1] == '.' && (left == 2 || part[2] == '/')))) {
      return false;
    }
  }
  return true;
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
