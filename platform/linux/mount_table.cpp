#include "platform/linux/mount_table.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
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

// A decimal number of one to nine digits, the whole of text.
bool DecimalNumber(std::string_view text, unsigned &value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (static_cast<unsigned char>(c - '0') >= 10) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

// An optional field ("shared:N", "master:N", "propagate_from:N", "unbindable"), not the
// "-" that ends them.
bool IsOptionalField(std::string_view field) {
  if (field == "unbindable") return true;
  std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view kind = field.substr(0, colon);
  if (kind != "shared" && kind != "master" && kind != "propagate_from") return false;
  unsigned number = 0;
  return DecimalNumber(field.substr(colon + 1), number);
}

constexpr std::uint64_t kLowBits = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// The bytes of a word that equal byte: the high bit of each set, every other bit clear.
constexpr std::uint64_t BytesEqual(std::uint64_t word, unsigned char byte) {
  const std::uint64_t x = word ^ (kLowBits * byte);
  return ~(((x & ~kHighBits) + ~kHighBits) | x) & kHighBits;
}

// Whether test(at) holds for a place at of a text whose byte and the next one are a pair
// that pairs(here, next) marks: of the words of eight bytes from at and from at + 1, the
// high bit of each byte that starts a marked pair set. The text is looked at eight pairs
// at a time, the last ones overlapping those before them; a short one by the byte.
template <typename Pairs, typename Test>
bool AnyMarkedPair(std::string_view text, const Pairs &pairs, const Test &test) {
  const std::size_t size = text.size();
  if (size < 9) {
    for (std::size_t at = 0; at + 1 < size; ++at) {
      if ((pairs(static_cast<unsigned char>(text[at]), static_cast<unsigned char>(text[at + 1])) & 0x80) != 0 &&
          test(at)) {
        return true;
      }
    }
    return false;
  }
  for (std::size_t start = 0;; start += 8) {
    const std::size_t at = std::min(start, size - 9);
    std::uint64_t here = 0, next = 0;
    std::memcpy(&here, text.data() + at, sizeof here);
    std::memcpy(&next, text.data() + at + 1, sizeof next);
    for (std::uint64_t marked = pairs(here, next); marked != 0; marked &= marked - 1) {
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(marked) : std::countl_zero(marked);
      if (test(at + static_cast<std::size_t>(bit / 8))) return true;
    }
    if (at == size - 9) return false;
  }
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

  // An optional field (IsOptionalField), or the "-" that ends them (then done is set);
  // false for anything else.
  bool OptionalField(bool &done) {
    std::size_t end = line_.find(' ', at_);
    if (end == std::string_view::npos) return false;
    std::string_view field = line_.substr(at_, end - at_);
    done = field == "-";
    if (!done && !IsOptionalField(field)) return false;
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

// A line of the table is looked at sixteen bytes at a time: where its spaces are, and
// whether it holds a byte that a line of plain fields holds none of (a control
// character, a backslash, a quote, DEL).
using ByteBlock = unsigned char __attribute__((vector_size(16)));
using ByteBlockMask = char __attribute__((vector_size(16)));  // a comparison's result: bytes of all ones or none
constexpr std::size_t kBlock = sizeof(ByteBlock);

// One bit for each byte of a comparison's result, the first byte lowest.
unsigned BitsOf(ByteBlockMask result) {
#if defined(__SSE2__)
  return static_cast<unsigned>(__builtin_ia32_pmovmskb128(result));
#else
  std::uint64_t halves[2];
  std::memcpy(halves, &result, kBlock);
  unsigned bits = 0;
  for (std::size_t half = 0; half < 2; ++half) {
    std::uint64_t word = halves[half];
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    // The high bit of each byte, gathered into the top byte in order.
    word = ((word & 0x8080808080808080u) >> 7) * 0x0102040810204080u >> 56;
    bits |= static_cast<unsigned>(word) << (8 * half);
  }
  return bits;
#endif
}

// The spaces and the bytes of note among the sixteen bytes from at.
struct BlockBytes {
  unsigned spaces;
  unsigned noted;
};

BlockBytes LookAtBlock(const char *at) {
  ByteBlock block;
  std::memcpy(&block, at, kBlock);
  const auto noted = (block < 0x20) | (block == '\\') | (block == '"') | (block == 0x7f);
  return BlockBytes{BitsOf(ByteBlockMask(block == ' ')), BitsOf(ByteBlockMask(noted))};
}

// The spaces of a line, found from its start as far as it was looked at, and whether a
// byte of note was among the bytes looked at.
class LineScan {
 public:
  // The most spaces kept: a line with more is read by the byte (KernelLine).
  static constexpr std::size_t kMostSpaces = 32;

  explicit LineScan(std::string_view line) : line_(line) { ends_[0] = -1; }

  // Looks on until count spaces are found or the line ends: false when it ends first.
  bool Find(std::size_t count) {
    const std::size_t size = line_.size();
    if (size < kBlock) {
      // A line shorter than a block, byte by byte.
      for (; at_ != size && count_ <= kMostSpaces; ++at_) {
        const auto byte = static_cast<unsigned char>(line_[at_]);
        if (byte == ' ') Add(at_);
        noted_ = noted_ || byte < 0x20 || byte == '\\' || byte == '"' || byte == 0x7f;
      }
      return count_ >= count;
    }
    // The block's work is done on copies of the members, kept in registers.
    std::size_t at = at_, found = count_;
    unsigned noted = 0;
    auto add = [&](unsigned spaces, std::size_t block) {
      for (; spaces != 0; spaces &= spaces - 1) {
        ends_[++found] = static_cast<std::int32_t>(block + static_cast<std::size_t>(std::countr_zero(spaces)));
      }
    };
    auto more = [&] { return found < count && found <= kMostSpaces; };
    // Whole blocks from at; then the last one, which ends with the line, its bytes looked
    // at already left out.
    for (; more() && size - at >= kBlock; at += kBlock) {
      const BlockBytes bytes = LookAtBlock(line_.data() + at);
      noted |= bytes.noted;
      add(bytes.spaces, at);
    }
    if (more() && at != size) {
      const std::size_t block = size - kBlock;
      const BlockBytes bytes = LookAtBlock(line_.data() + block);
      const unsigned fresh = 0xffffu << (at - block);
      noted |= bytes.noted & fresh;
      add(bytes.spaces & fresh, block);
      at = size;
    }
    at_ = at;
    count_ = found;
    noted_ = noted_ || noted != 0;
    return count_ >= count;
  }

  // Looks at the rest of the line.
  void Finish() {
    Find(std::numeric_limits<std::size_t>::max());
    ends_[std::min(count_, kMostSpaces) + 1] = static_cast<std::int32_t>(line_.size());
  }

  // Whether a byte of note was looked at, or more spaces than are kept were found.
  bool Noted() const { return noted_ || count_ > kMostSpaces; }
  std::size_t Spaces() const { return count_; }

  // The field before space i (from 0), found already, or the line's last one once the
  // line is looked at (i == Spaces()).
  std::string_view Field(std::size_t i) const {
    return std::string_view(line_.data() + ends_[i] + 1, static_cast<std::size_t>(ends_[i + 1] - ends_[i] - 1));
  }

 private:
  void Add(std::size_t space) { ends_[++count_] = static_cast<std::int32_t>(space); }

  std::string_view line_;  // at most kMountTableLimit bytes
  std::size_t at_ = 0;     // the bytes before it are looked at
  // Where each field ends: ends_[i + 1] for field i, at a space or the line's end;
  // ends_[0] is the place before the line. A block adds at most kBlock spaces.
  std::int32_t ends_[kMostSpaces + kBlock + 2];
  std::size_t count_ = 0;
  bool noted_ = false;
};

// The first fields of a mountinfo line, "ID PARENT MAJOR:MINOR ROOT TARGET ...", as the
// look at its first five spaces finds them: the device numbers read, the mount point as
// the table writes it. The line is looked at on from there by the parser.
struct LineStart {
  // The line, and the end of the text it lies in, which may be read up to.
  LineStart(std::string_view text, const char *end) : scan(text), textEnd(end) {}
  MountLine line;
  LineScan scan;
  const char *textEnd;
};

// The first fields of a line without its line break; false when it does not have them in
// that form.
bool FirstPass(LineStart &start) {
  if (!start.scan.Find(5)) return false;
  // MAJOR:MINOR, each of one to nine digits, read in one pass.
  const std::string_view numbers = start.scan.Field(2);
  const char *at = numbers.data();
  const char *const end = at + numbers.size();
  auto number = [&](unsigned &value) {
    const char *const first = at;
    value = 0;
    for (; at != end && static_cast<unsigned char>(*at - '0') < 10; ++at) {
      value = value * 10 + static_cast<unsigned>(*at - '0');
    }
    return at != first && at - first <= 9;
  };
  if (!number(start.line.major) || at == end || *at++ != ':' || !number(start.line.minor) || at != end) return false;
  start.line.target = start.scan.Field(4);
  return true;
}

// Whether "ro" is among the options of a list that holds no byte of note, with a value
// or without (KernelLine::Options).
bool HoldsReadOnly(std::string_view options) {
  // Most lists hold no "o" at all.
  if (std::memchr(options.data(), 'o', options.size()) == nullptr) return false;
  const char *at = options.data();
  const char *const end = at + options.size();
  while (end - at >= 2) {
    if (at[0] == 'r' && at[1] == 'o' && (end - at == 2 || at[2] == ',' || at[2] == '=')) return true;
    while (at != end && *at != ',') ++at;
    if (at != end) ++at;
  }
  return false;
}

// Whether a mount (a view or a record) is a pseudo or a network one, by its type: a
// network one only where its type is not a pseudo one as well (nfsd is both), as libmount
// judges a mount.
template <typename Mount>
void NoteKind(Mount &mount) {
  const FileSystemKind kind = KindOfFileSystem(mount.fsType);
  mount.pseudo = kind == FileSystemKind::kPseudo;
  mount.network = kind == FileSystemKind::kNetwork;
}

// The fields of a line with no byte of note, whose first pass is done, into a view of
// them: with no escape, each field is its bytes as they stand in the text. False for a
// line of any other form, and for a mount point that is not plain; KernelLine reads such
// a line. A plain field holds no space, so no mount point ends in " (deleted)" here.
bool ReadPlainLine(LineStart &start, MountView &view) {
  LineScan &scan = start.scan;
  scan.Finish();
  // ID PARENT MAJOR:MINOR ROOT TARGET OPTIONS [OPTIONAL...] - TYPE SOURCE OPTIONS
  const std::size_t last = scan.Spaces();
  if (scan.Noted() || last < 9) return false;
  unsigned id = 0, parent = 0;
  if (!DecimalNumber(scan.Field(0), id) || !DecimalNumber(scan.Field(1), parent)) return false;
  for (std::size_t i = 6; i + 3 < last; ++i) {
    if (!IsOptionalField(scan.Field(i))) return false;
  }
  const std::string_view root = scan.Field(3), target = scan.Field(4), options = scan.Field(5);
  const std::string_view fsType = scan.Field(last - 2), source = scan.Field(last - 1), more = scan.Field(last);
  if (scan.Field(last - 3) != "-" || root.empty() || target.empty() || options.empty() || fsType.empty() ||
      source.empty() || more.empty() ||
      !IsPlainMountPoint(target, static_cast<std::size_t>(start.textEnd - (target.data() + target.size())))) {
    return false;
  }
  view.id = static_cast<int>(id);
  view.major = start.line.major;
  view.minor = start.line.minor;
  view.root = root;
  view.target = target;
  view.fsType = fsType;
  view.source = source;
  view.readOnly = HoldsReadOnly(options) || HoldsReadOnly(more);
  view.inText = true;
  NoteKind(view);
  return true;
}

// What a record of the kernel's fields takes from them: false for a mount point that
// libmount would read otherwise.
bool FinishRecord(MountRecord &record) {
  // Some versions of libmount take " (deleted)" off the end of a mount point.
  if (record.target.back() == ')' && record.target.ends_with(" (deleted)")) return false;
  // A /dev/root source stays as the table gives it, as ForEachMount keeps it, and so
  // does one that the table gives as "/dev/root" and a line break (RecordOf).
  if (record.source.back() == '\n' && record.source == kMarkedRootParsed) record.source.pop_back();
  // The mount point with its "." and ".." taken, as RecordOf takes them. The kernel
  // writes a plain one, which is already in that form (no escape decodes to "/" or
  // ".").
  if (!IsPlainMountPoint(record.target)) record.target = UnderRoot("/", record.target);
  NoteKind(record);
  return true;
}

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
  record.id = static_cast<int>(id);
  record.readOnly = readOnly;
  return FinishRecord(record);
}

// The mount of a line whose first pass is done, handed to take: a line of plain fields
// as a view of the text, any other as KernelLine reads it into a record; false for a line
// in another form.
template <typename Take>
bool TakeKernelLine(std::string_view text, LineStart &start, const Take &take) {
  MountView view;
  if (ReadPlainLine(start, view)) {
    take(view);
    return true;
  }
  MountRecord record;
  if (!ReadKernelLine(text, record)) return false;
  take(ViewOf(record));
  return true;
}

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

MountView ViewOf(const MountRecord &record) {
  return MountView{record.id,    record.root,   record.source,  record.target,   record.fsType, record.major,
                   record.minor, record.pseudo, record.network, record.readOnly, false};
}

MountRecord MountView::Record() const {
  return MountRecord{
      id,      std::string(root), std::string(source), std::string(target), std::string(fsType), major, minor, pseudo,
      network, readOnly};
}

void ForEachMountOf(std::string_view text, const std::function<bool(const MountLine &)> &keep,
                    const std::function<void(MountRecord &&)> &take,
                    const std::function<void(const MountLine &)> &passed) {
  ForEachMountViewOf(
      text, keep, [&](const MountView &mount) { take(mount.Record()); }, passed);
}

void ForEachMountViewOf(std::string_view text, const std::function<bool(const MountLine &)> &keep,
                        const std::function<void(const MountView &)> &take,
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
  const char *const textEnd = text.data() + text.size();
  const std::function<void(MountRecord &&)> takeRecord = [&](MountRecord &&record) { take(ViewOf(record)); };
  auto parseDeclined = [&] {
    if (!declined.empty()) TakeLines(declined, takeRecord, library);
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
    LineStart start(line.substr(0, newline == std::string_view::npos ? end : newline), textEnd);
    const bool first = FirstPass(start);
    if (!first || keep(start.line)) {
      auto takeParsed = [&](const MountView &mount) {
        parseDeclined();
        take(mount);
        form = Form::kMountInfo;
      };
      if (!first || form == Form::kOther || !TakeKernelLine(line, start, takeParsed)) {
        if (form == Form::kNotYet) form = StartsAsMountInfo(line) ? Form::kMountInfo : Form::kOther;
        if (declined.empty() && form == Form::kMountInfo) declined = kMountInfoFormLine;
        declined.append(line);
        if (newline == std::string_view::npos) declined += '\n';
      }
      pieceTargets.push_back(first ? start.line.target : std::string_view());
      if (pieceTargets.size() == kLinesAtOnce) flush();
      continue;
    }
    // A line passed over may hide a kept one on its folder: that one is taken first.
    for (std::string_view target : pieceTargets) {
      if (target == start.line.target) {
        flush();
        break;
      }
    }
    passed(start.line);
  }
  flush();
}

std::optional<MountRecord> ParseKernelLine(std::string_view text) {
  LineStart start(text.ends_with('\n') ? text.substr(0, text.size() - 1) : text, text.data() + text.size());
  if (!FirstPass(start)) return std::nullopt;
  std::optional<MountRecord> record;
  TakeKernelLine(text, start, [&](const MountView &mount) { record = mount.Record(); });
  return record;
}

bool IsPlainMountPoint(std::string_view target, std::size_t readableAfter) {
  const std::size_t size = target.size();
  if (size == 0 || target[0] != '/') return false;
  if (size == 1) return true;
  // Every part after a "/" is a name: not empty (no "//", no "/" at the end), no "." and
  // no "..". The last byte is no "/", so a name follows each "/"; the "/" that a "/" or a
  // "." follows (in few mount points) are looked at.
  if (target[size - 1] == '/') return false;
  auto noName = [&](std::size_t slash) {
    const std::size_t left = size - slash - 1;  // the bytes after the "/", one at least
    const char *part = target.data() + slash + 1;
    return part[0] == '/' ||
           (part[0] == '.' && (left == 1 || part[1] == '/' || (part[1] == '.' && (left == 2 || part[2] == '/'))));
  };
  // The pairs of bytes that start at places 0 to size - 2.
  const std::size_t pairs = size - 1;
  if (readableAfter >= kBlock) {
    // Sixteen pairs at a time: the block from a place and the one from the place after it,
    // which may read on past the mount point into the text after it; the pairs that start
    // past the last but one byte are left out.
    for (std::size_t at = 0; at < pairs; at += kBlock) {
      ByteBlock here, next;
      std::memcpy(&here, target.data() + at, kBlock);
      std::memcpy(&next, target.data() + at + 1, kBlock);
      // "/" and "." differ in their lowest bit alone.
      unsigned marked = BitsOf(ByteBlockMask(here == '/')) & BitsOf(ByteBlockMask((next | 1) == '/'));
      if (pairs - at < kBlock) marked &= (1u << (pairs - at)) - 1;
      for (; marked != 0; marked &= marked - 1) {
        if (noName(at + static_cast<std::size_t>(std::countr_zero(marked)))) return false;
      }
    }
    return true;
  }
  auto slashBeforeSlashOrDot = [](std::uint64_t here, std::uint64_t next) {
    return BytesEqual(here, '/') & BytesEqual(next | kLowBits, '/');
  };
  return !AnyMarkedPair(target, slashBeforeSlashOrDot, noName);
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
