// The mount table of a system, read from a mountinfo file: the lines in the kernel's own form
// by a parser of its own, any other through libmount, loaded only for them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/path_resolver.h"
#include "platform/base/unique_fd.h"

namespace platform::linux_source {

struct MountRecord {
  int id = 0;          // the mount's id, as statx reports it for the folders of the mount
  std::string root;    // the folder of its file system that is mounted there
  std::string source;  // "/dev/sdb1", or what a pseudo file system names itself
  std::string target;  // the mount point in the system's own name space, decoded, "." and ".." taken
  std::string fsType;
  unsigned major = 0;  // the device of the file system; 0 for one without a block device
  unsigned minor = 0;
  bool pseudo = false;    // proc, sysfs, tmpfs, ...
  bool network = false;   // nfs, cifs, ...
  bool readOnly = false;  // mounted read-only ("ro" among its mount or file-system options)
};

// The mounts of a mountinfo text, in its order; what libmount cannot parse is left out.
std::vector<MountRecord> ParseMountInfo(std::string_view text);

// The same, handed over one at a time as libmount parses each line: nothing of the
// table is kept, so a table of many thousand mounts costs one mount's memory.
void ForEachMount(std::string_view text, const std::function<void(MountRecord &&)> &take);

// A line of a mountinfo text in the very form the kernel writes it (proc(5): "ID PARENT
// MAJOR:MINOR ROOT MOUNT_POINT OPTIONS [OPTIONAL FIELDS...] - TYPE SOURCE OPTIONS", one
// space between fields, a space, tab, line break or backslash written "\040", "\011",
// "\012", "\134"), parsed in one pass over its bytes into the record that libmount's
// parse of that line gives. Whether a type is a pseudo or network file system is judged
// as libmount judges it (file_system_kinds.h). The record of one line, with or without
// its line break; nothing for a line in any other form: a field missing, empty or more,
// any other escape, a control character, a quote among the options, an optional field of
// another kind, no " - ", a mount point ending in " (deleted)". Such a line is
// libmount's to judge.
std::optional<MountRecord> ParseKernelLine(std::string_view line);

// What a first pass over a line of a mountinfo text takes before any string is built:
// the device numbers and the mount point as the table writes it (escaped: "\040" for a
// space).
struct MountLine {
  unsigned major = 0;
  unsigned minor = 0;
  std::string_view target;
};

// A mount as ForEachMountViewOf hands it over, its texts those of its record (MountRecord):
// where the line holds each as it stands (no escape, a plain mount point), in the table's
// text itself (inText), valid as long as that text is; else in a record made of the
// line, valid during the call it is handed to.
struct MountView {
  // The record, its texts copied.
  MountRecord Record() const;

  int id = 0;
  std::string_view root;
  std::string_view source;
  std::string_view target;
  std::string_view fsType;
  unsigned major = 0;
  unsigned minor = 0;
  bool pseudo = false;
  bool network = false;
  bool readOnly = false;
  bool inText = false;
};

// The view of a record's texts.
MountView ViewOf(const MountRecord &record);

// ForEachMount for the lines that keep accepts; every other line goes to passed instead,
// unparsed. Both are called in the table's order. A line the first pass cannot read is
// kept, for libmount to judge. A kept line in the kernel's form is read by
// ParseKernelLine; libmount parses the others, in the pieces and the form it would
// have read them in, so that every record is the one libmount's parse gives.
void ForEachMountOf(std::string_view text, const std::function<bool(const MountLine &)> &keep,
                    const std::function<void(MountRecord &&)> &take,
                    const std::function<void(const MountLine &)> &passed);

// The same, each mount handed over as a view: no text of a mount is copied that take does
// not copy itself.
void ForEachMountViewOf(std::string_view text, const std::function<bool(const MountLine &)> &keep,
                        const std::function<void(const MountView &)> &take,
                        const std::function<void(const MountLine &)> &passed);

// Whether a mount point as the table writes it is in the form a record gives it: no "."
// or ".." part, no empty one. The kernel writes no other; a line with another is for
// the parser, and the card rules, to judge. readableAfter: how many bytes after the
// mount point's end may be read (it lies in a text that goes on), which lets it be looked
// at in whole blocks.
bool IsPlainMountPoint(std::string_view target, std::size_t readableAfter = 0);

// A mount point as the table escapes it, decoded ("\040" back to a space).
std::string DecodedTarget(std::string_view target);

// The most a mount table may hold: a system of 50,000 mounts has about 7 MB.
inline constexpr std::size_t kMountTableLimit = 64 * 1024 * 1024;

// The mount table of the system under a root (/proc/self/mountinfo, resolved inside the
// root by the resolver its reader hands it), kept open. The kernel marks its own
// mountinfo files when a mount of their name space comes, goes or changes, so a reader
// learns without reading whether its text may have changed; a plain file (a fixture tree)
// has no such mark, and every question counts as a possible change.
class MountInfoFile {
 public:
  MountInfoFile() = default;

  // Whether the text may differ from the one the last ReadText gave: true before the
  // first read, after any mount event since then, and always for a file that cannot tell.
  bool MayHaveChanged();

  // A descriptor of its own on the kernel's mount table, which reports POLLPRI on every
  // mount event after its open; invalid for a plain file, which never reports one.
  static UniqueFd OpenWatch(RootResolver &resolver);

  // The whole text, read from the start; nothing when the file cannot be read or is
  // larger than kMountTableLimit.
  std::optional<std::string> ReadText(RootResolver &resolver);

  // Whether the text read last is the kernel's own table of this process's mounts, whose
  // mount ids and folders are those that the process sees.
  bool IsKernelTable() const { return static_cast<bool>(fd_) && watched_; }

 private:
  UniqueFd fd_;           // the kernel's own file, once found
  bool watched_ = false;  // fd_ is the kernel's own file, which marks mount events
  UniqueFd plain_;        // a plain file, as read last, with its device and inode numbers
  dev_t plainDevice_ = 0;
  ino_t plainInode_ = 0;
};

}  // namespace platform::linux_source
