// What a file-system type name says of a mount: a pseudo file system (proc, sysfs, tmpfs,
// ...), which no card carries, or a network one (nfs, cifs, ...). The same judgement as
// libmount's mnt_fstype_is_pseudofs and mnt_fstype_is_netfs, without loading libmount.
#pragma once

#include <string_view>

namespace platform::linux_source {

bool IsPseudoFileSystem(std::string_view type);
bool IsNetworkFileSystem(std::string_view type);

// Both at once, as libmount judges a mount: a type that is both (nfsd) is a pseudo one.
enum class FileSystemKind { kOther, kPseudo, kNetwork };
FileSystemKind KindOfFileSystem(std::string_view type);

}  // namespace platform::linux_source
