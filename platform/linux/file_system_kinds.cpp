#include "platform/linux/file_system_kinds.h"

#include <algorithm>
#include <array>

namespace platform::linux_source {

namespace {

// Sorted, so that a type is found by a binary search.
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

bool IsPseudoFileSystem(std::string_view type) {
  return std::binary_search(kPseudo.begin(), kPseudo.end(), type);
}

bool IsNetworkFileSystem(std::string_view type) {
  if (std::find(kNetwork.begin(), kNetwork.end(), type) != kNetwork.end()) return true;
  return std::any_of(kNetworkPrefixes.begin(), kNetworkPrefixes.end(),
                     [&](std::string_view prefix) { return type.starts_with(prefix); });
}

}  // namespace platform::linux_source
