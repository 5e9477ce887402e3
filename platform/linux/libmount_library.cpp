/*
 * Binds libmount at run time into a table of function pointers, which a caller gets either
 * complete and owning its library, or not at all.
 */
#include "platform/linux/libmount_library.h"

namespace platform::linux_source {

std::unique_ptr<const LibMount> LibMount::Load() {
  // Debian's libmount1, by its soname.
  std::unique_ptr<LoadedLibrary> library = LoadedLibrary::Load("libmount.so.1");
  if (!library) return nullptr;
  // The constructor is private, so std::make_unique could not reach it.
  std::unique_ptr<LibMount> calls(new LibMount());
  const LoadedLibrary &l = *library;
  LibMount &c = *calls;
  // The chain stops at the first name that fails to bind and leaves the later pointers null, so a
  // new call needs both its member in the class and its link here.
  bool bound = l.Bind("mnt_new_table", c.new_table) && l.Bind("mnt_unref_table", c.unref_table) &&
               l.Bind("mnt_table_set_parser_errcb", c.table_set_parser_errcb) &&
               l.Bind("mnt_table_parse_stream", c.table_parse_stream) && l.Bind("mnt_new_iter", c.new_iter) &&
               l.Bind("mnt_free_iter", c.free_iter) && l.Bind("mnt_table_next_fs", c.table_next_fs) &&
               l.Bind("mnt_fs_get_id", c.fs_get_id) && l.Bind("mnt_fs_get_root", c.fs_get_root) &&
               l.Bind("mnt_fs_get_source", c.fs_get_source) && l.Bind("mnt_fs_get_target", c.fs_get_target) &&
               l.Bind("mnt_fs_get_fstype", c.fs_get_fstype) && l.Bind("mnt_fs_get_devno", c.fs_get_devno) &&
               l.Bind("mnt_fs_get_vfs_options", c.fs_get_vfs_options) &&
               l.Bind("mnt_fs_get_fs_options", c.fs_get_fs_options) && l.Bind("mnt_fs_is_pseudofs", c.fs_is_pseudofs) &&
               l.Bind("mnt_fs_is_netfs", c.fs_is_netfs) && l.Bind("mnt_optstr_get_option", c.optstr_get_option);
  if (!bound) return nullptr;
  // Moving the pointer leaves the library object where it is, and from here it lives as long as
  // the calls bound from it.
  calls->library_ = std::move(library);
  return calls;
}

}  // namespace platform::linux_source
