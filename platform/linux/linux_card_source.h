// The storage cards of a Linux system, read from its mount table, sysfs, the udev
// database and libblkid.
#pragma once

#include <memory>
#include <string>

#include "platform/storage/card_source.h"

namespace platform {

// Every path the source reads, mount points included, is taken under sysroot: "/" for
// the running system, a fixture tree in tests.
std::unique_ptr<CardSource> MakeLinuxCardSource(std::string sysroot);

}  // namespace platform
