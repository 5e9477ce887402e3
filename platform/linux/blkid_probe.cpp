#include "platform/linux/blkid_probe.h"

#include <blkid.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/base/path_resolver.h"
#include "platform/base/resource_shortage.h"
#include "platform/base/unique_fd.h"
#include "platform/linux/loaded_library.h"

namespace platform::linux_source {

namespace {

// The calls of libblkid that a probe makes. libblkid is loaded only for a probe, which
// only a device without a udev record needs: a run that asks udev alone never loads it.
struct LibBlkid {
  decltype(&::blkid_new_probe) new_probe = nullptr;
  decltype(&::blkid_free_probe) free_probe = nullptr;
  decltype(&::blkid_probe_set_device) probe_set_device = nullptr;
  decltype(&::blkid_probe_enable_superblocks) probe_enable_superblocks = nullptr;
  decltype(&::blkid_probe_set_superblocks_flags) probe_set_superblocks_flags = nullptr;
  decltype(&::blkid_probe_filter_superblocks_type) probe_filter_superblocks_type = nullptr;
  decltype(&::blkid_do_safeprobe) do_safeprobe = nullptr;
  decltype(&::blkid_probe_lookup_value) probe_lookup_value = nullptr;
  std::unique_ptr<LoadedLibrary> library;

  // Debian's libblkid1, by its soname; nothing when it or one of its calls is missing.
  static std::optional<LibBlkid> Load() {
    LibBlkid c;
    c.library = LoadedLibrary::Load("libblkid.so.1");
    if (!c.library) return std::nullopt;
    const LoadedLibrary &l = *c.library;
    bool bound = l.Bind("blkid_new_probe", c.new_probe) && l.Bind("blkid_free_probe", c.free_probe) &&
                 l.Bind("blkid_probe_set_device", c.probe_set_device) &&
                 l.Bind("blkid_probe_enable_superblocks", c.probe_enable_superblocks) &&
                 l.Bind("blkid_probe_set_superblocks_flags", c.probe_set_superblocks_flags) &&
                 l.Bind("blkid_probe_filter_superblocks_type", c.probe_filter_superblocks_type) &&
                 l.Bind("blkid_do_safeprobe", c.do_safeprobe) &&
                 l.Bind("blkid_probe_lookup_value", c.probe_lookup_value);
    if (!bound) return std::nullopt;
    return c;
  }
};

// The device or image for reading: found as a path only, and opened for reading through
// that path once it is known to be a block device or a regular file.
UniqueFd OpenForProbing(RootResolver &resolver, std::string_view path) {
  Resolved found = resolver.Open(path);
  if (!found.fd) return UniqueFd();
  struct stat status {};
  if (::fstat(found.fd.get(), &status) != 0 || !(S_ISBLK(status.st_mode) || S_ISREG(status.st_mode))) {
    return UniqueFd();
  }
  return Reopen(found.fd.get(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
}

// The superblock kinds of libblkid that a file system mounted as type can have: the
// kernel's driver names are not always libblkid's (an ext3 volume mounted by the ext4
// driver, FAT mounted as msdos). Empty for a type without a family here.
std::vector<const char *> KindsOf(std::string_view type) {
  if (type == "ext2" || type == "ext3" || type == "ext4") return {"ext2", "ext3", "ext4", "ext4dev", nullptr};
  if (type == "vfat" || type == "msdos") return {"vfat", nullptr};
  if (type == "ntfs" || type == "ntfs3") return {"ntfs", nullptr};
  for (const char *same : {"exfat", "btrfs", "xfs", "f2fs", "iso9660", "udf"}) {
    if (type == same) return {same, nullptr};
  }
  return {};
}

}  // namespace

FileSystemNames ProbeFileSystemNames(RootResolver &resolver, std::string_view path, std::string_view mountedType) {
  UniqueFd device = OpenForProbing(resolver, path);
  if (!device) return {};
  std::optional<LibBlkid> blkid = LibBlkid::Load();
  if (!blkid) return {};
  auto freeProbe = [&blkid](blkid_struct_probe *probe) { blkid->free_probe(probe); };
  std::unique_ptr<blkid_struct_probe, decltype(freeProbe)> probe(blkid->new_probe(), freeProbe);
  if (!probe) NoteShortage(ENOMEM);
  if (!probe || blkid->probe_set_device(probe.get(), device.get(), 0, 0) != 0) return {};
  blkid->probe_enable_superblocks(probe.get(), 1);
  blkid->probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_UUID | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
  std::vector<const char *> kinds = KindsOf(mountedType);
  if (!kinds.empty() &&
      blkid->probe_filter_superblocks_type(probe.get(), BLKID_FLTR_ONLYIN, const_cast<char **>(kinds.data())) != 0) {
    return {};
  }
  if (blkid->do_safeprobe(probe.get()) != 0) return {};
  auto value = [&](const char *name) -> std::optional<std::string> {
    const char *text = nullptr;
    std::size_t length = 0;
    if (blkid->probe_lookup_value(probe.get(), name, &text, &length) != 0 || text == nullptr || *text == '\0') {
      return std::nullopt;
    }
    return std::string(text);
  };
  return FileSystemNames{value("UUID"), value("LABEL")};
}

}  // namespace platform::linux_source
