// libmount, loaded only when a mount table holds a line that the table's own reader does
// not take (the kernel writes none): a start that needs no libmount loads none of it, nor
// the libraries it needs (libselinux with libpcre2, whose loading costs more than the
// whole reading of a small table).
#pragma once

#include <libmount.h>

#include <memory>

#include "platform/linux/loaded_library.h"

namespace platform::linux_source {

// The calls of libmount that the mount table's reader makes, for as long as the object
// lives. The library stays mapped once it is loaded, so a second load only counts it.
class LibMount {
 public:
  // libmount loaded, or null when it cannot be (the library or one of its calls missing).
  static std::unique_ptr<const LibMount> Load();

  decltype(&::mnt_new_table) new_table = nullptr;
  decltype(&::mnt_unref_table) unref_table = nullptr;
  decltype(&::mnt_table_set_parser_errcb) table_set_parser_errcb = nullptr;
  decltype(&::mnt_table_parse_stream) table_parse_stream = nullptr;
  decltype(&::mnt_new_iter) new_iter = nullptr;
  decltype(&::mnt_free_iter) free_iter = nullptr;
  decltype(&::mnt_table_next_fs) table_next_fs = nullptr;
  decltype(&::mnt_fs_get_id) fs_get_id = nullptr;
  decltype(&::mnt_fs_get_root) fs_get_root = nullptr;
  decltype(&::mnt_fs_get_source) fs_get_source = nullptr;
  decltype(&::mnt_fs_get_target) fs_get_target = nullptr;
  decltype(&::mnt_fs_get_fstype) fs_get_fstype = nullptr;
  decltype(&::mnt_fs_get_devno) fs_get_devno = nullptr;
  decltype(&::mnt_fs_get_vfs_options) fs_get_vfs_options = nullptr;
  decltype(&::mnt_fs_get_fs_options) fs_get_fs_options = nullptr;
  decltype(&::mnt_fs_is_pseudofs) fs_is_pseudofs = nullptr;
  decltype(&::mnt_fs_is_netfs) fs_is_netfs = nullptr;
  decltype(&::mnt_optstr_get_option) optstr_get_option = nullptr;

 private:
  LibMount() = default;
  std::unique_ptr<LoadedLibrary> library_;
};

}  // namespace platform::linux_source
