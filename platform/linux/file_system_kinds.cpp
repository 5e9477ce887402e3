#include "platform/linux/file_system_kinds.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace platform::linux_source {

namespace {

// Sorted, so that the types that start with each byte stand together.
constexpr auto kPseudo = std::to_array<std::string_view>({
    "anon_inodefs",
    "apparmorfs",
    "autofs",
    "bdev",
    "binder",
    "binfmt_misc",
    "bpf",
    "cgroup",
    "cgroup2",
    "configfs",
    "cpuset",
    "debugfs",
    "devfs",
    "devpts",
    "devtmpfs",
    "dlmfs",
    "dmabuf",
    "drm",
    "efivarfs",
    "fuse",
    "fuse.archivemount",
    "fuse.avfsd",
    "fuse.dumpfs",
    "fuse.encfs",
    "fuse.gvfs-fuse-daemon",
    "fuse.gvfsd-fuse",
    "fuse.lxcfs",
    "fuse.rofiles-fuse",
    "fuse.vmware-vmblock",
    "fuse.xwmfs",
    "fusectl",
    "hugetlbfs",
    "ipathfs",
    "mqueue",
    "nfsd",
    "none",
    "nsfs",
    "overlay",
    "pipefs",
    "proc",
    "pstore",
    "ramfs",
    "resctrl",
    "rootfs",
    "rpc_pipefs",
    "securityfs",
    "selinuxfs",
    "smackfs",
    "sockfs",
    "spufs",
    "sysfs",
    "tmpfs",
    "tracefs",
    "vboxsf",
    "virtiofs",
});

constexpr auto kNetwork = std::to_array<std::string_view>(
    {"afs", "cifs", "fuse.curlftpfs", "fuse.sshfs", "glusterfs", "ncpfs", "smb3", "smbfs"});

// Every type that starts so is a network one (nfs4, 9p2000, ...).
constexpr auto kNetworkPrefixes = std::to_array<std::string_view>({"nfs", "9p"});

static_assert(std::is_sorted(kPseudo.begin(), kPseudo.end()));

}  // namespace

namespace {

// The types of a table, sorted, that start with each byte: [begin, end) in the table.
struct FirstByteRange {
  unsigned char begin = 0;
  unsigned char end = 0;
};
template <std::size_t N>
constexpr std::array<FirstByteRange, 256> RangesByFirstByte(const std::array<std::string_view, N> &types) {
  static_assert(N < 256);
  std::array<FirstByteRange, 256> ranges{};
  for (std::size_t i = N; i-- > 0;) {
    FirstByteRange &range = ranges[static_cast<unsigned char>(types[i].front())];
    if (range.end == 0) range.end = static_cast<unsigned char>(i + 1);
    range.begin = static_cast<unsigned char>(i);
  }
  return ranges;
}

constexpr std::array<FirstByteRange, 256> kPseudoByFirstByte = RangesByFirstByte(kPseudo);

// Whether a network type or prefix starts with each byte.
constexpr std::array<bool, 256> kNetworkFirstBytes = [] {
  std::array<bool, 256> first{};
  for (std::string_view type : kNetwork) first[static_cast<unsigned char>(type.front())] = true;
  for (std::string_view prefix : kNetworkPrefixes) first[static_cast<unsigned char>(prefix.front())] = true;
  return first;
}();

// The sizes of the pseudo and network types and prefixes that start with each byte: bit
// n for a size of n (a prefix sets its size and every larger one), bit 31 for 31 and
// more.
constexpr unsigned kMostSizeBit = 31;
constexpr std::array<std::uint32_t, 256> kSizesByFirstByte = [] {
  std::array<std::uint32_t, 256> sizes{};
  auto bit = [](std::size_t size) { return std::uint32_t{1} << std::min<std::size_t>(size, kMostSizeBit); };
  for (std::string_view type : kPseudo) sizes[static_cast<unsigned char>(type.front())] |= bit(type.size());
  for (std::string_view type : kNetwork) sizes[static_cast<unsigned char>(type.front())] |= bit(type.size());
  for (std::string_view prefix : kNetworkPrefixes) {
    sizes[static_cast<unsigned char>(prefix.front())] |= ~(bit(prefix.size()) - 1);
  }
  return sizes;
}();

}  // namespace

// A type is looked for among those of the table that start with its first byte.
bool IsPseudoFileSystem(std::string_view type) {
  if (type.empty()) return false;
  const FirstByteRange range = kPseudoByFirstByte[static_cast<unsigned char>(type.front())];
  // A few at most, each told apart by its size first.
  for (std::size_t i = range.begin; i < range.end; ++i) {
    if (kPseudo[i] == type) return true;
  }
  return false;
}

FileSystemKind KindOfFileSystem(std::string_view type) {
  // Most types (ext4, vfat, ...) are of a first byte and a size that no pseudo or network
  // type has.
  if (type.empty() || ((kSizesByFirstByte[static_cast<unsigned char>(type.front())] >>
                        std::min<std::size_t>(type.size(), kMostSizeBit)) &
                       1) == 0) {
    return FileSystemKind::kOther;
  }
  // Each test looks among the types that start with the type's first byte only.
  if (IsPseudoFileSystem(type)) return FileSystemKind::kPseudo;
  return IsNetworkFileSystem(type) ? FileSystemKind::kNetwork : FileSystemKind::kOther;
}

bool IsNetworkFileSystem(std::string_view type) {
  if (type.empty() || !kNetworkFirstBytes[static_cast<unsigned char>(type.front())]) return false;
  if (std::find(kNetwork.begin(), kNetwork.end(), type) != kNetwork.end()) return true;
  return std::any_of(kNetworkPrefixes.begin(), kNetworkPrefixes.end(),
                     [&](std::string_view prefix) { return type.starts_with(prefix); });
}

}  // namespace platform::linux_source
