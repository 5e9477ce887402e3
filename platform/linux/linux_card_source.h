// The storage cards of a Linux system, read from its mount table, sysfs, the udev
// database and libblkid.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/card_description.h"
#include "platform/storage/card_source.h"

namespace platform {

// The Linux source, which also describes the cards it lists.
class DescribingCardSource : public CardSource {
 public:
  // The card of that name as the mounts hold it, described; nothing when no card of that
  // name is mounted.
  virtual std::optional<linux_source::CardDescription> Describe(const std::string &name) = 0;
};

// Every path the source reads, mount points included, is taken under sysroot: "/" for
// the running system, a fixture tree in tests.
std::unique_ptr<DescribingCardSource> MakeLinuxCardSource(std::string sysroot);

}  // namespace platform
