#include "platform/linux/blkid_probe.h"

#include <blkid.h>
#include <sys/stat.h>

#include <memory>

namespace platform::linux_source {

namespace {

struct ProbeFree {
  void operator()(blkid_struct_probe *probe) const { blkid_free_probe(probe); }
};

}  // namespace

std::optional<std::string> ProbeFileSystemUuid(const std::string &hostPath) {
  struct stat status {};
  if (::stat(hostPath.c_str(), &status) != 0 || !(S_ISBLK(status.st_mode) || S_ISREG(status.st_mode))) {
    return std::nullopt;
  }
  std::unique_ptr<blkid_struct_probe, ProbeFree> probe(blkid_new_probe_from_filename(hostPath.c_str()));
  if (!probe) return std::nullopt;
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
  if (blkid_do_safeprobe(probe.get()) != 0) return std::nullopt;
  const char *value = nullptr;
  std::size_t length = 0;
  if (blkid_probe_lookup_value(probe.get(), "UUID", &value, &length) != 0 || value == nullptr) return std::nullopt;
  std::string uuid(value);
  if (uuid.empty()) return std::nullopt;
  return uuid;
}

}  // namespace platform::linux_source
