#include "platform/linux/libmount_library.h"

#include <dlfcn.h>

namespace platform::linux_source {

namespace {

// The library of Debian's libmount1, by its soname.
constexpr const char *kLibrary = "libmount.so.1";

template <typename Call>
bool Bind(void *handle, const char *name, Call &call) {
  call = reinterpret_cast<Call>(::dlsym(handle, name));
  return call != nullptr;
}

}  // namespace

std::unique_ptr<const LibMount> LibMount::Load() {
  std::unique_ptr<LibMount> library(new LibMount());
  library->handle_ = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  void *handle = library->handle_;
  if (handle == nullptr) return nullptr;
  LibMount &l = *library;
  bool bound = Bind(handle, "mnt_new_table", l.new_table) && Bind(handle, "mnt_unref_table", l.unref_table) &&
               Bind(handle, "mnt_table_set_parser_errcb", l.table_set_parser_errcb) &&
               Bind(handle, "mnt_table_parse_stream", l.table_parse_stream) &&
               Bind(handle, "mnt_new_iter", l.new_iter) && Bind(handle, "mnt_free_iter", l.free_iter) &&
               Bind(handle, "mnt_table_next_fs", l.table_next_fs) && Bind(handle, "mnt_fs_get_id", l.fs_get_id) &&
               Bind(handle, "mnt_fs_get_root", l.fs_get_root) && Bind(handle, "mnt_fs_get_source", l.fs_get_source) &&
               Bind(handle, "mnt_fs_get_target", l.fs_get_target) &&
               Bind(handle, "mnt_fs_get_fstype", l.fs_get_fstype) && Bind(handle, "mnt_fs_get_devno", l.fs_get_devno) &&
               Bind(handle, "mnt_fs_get_vfs_options", l.fs_get_vfs_options) &&
               Bind(handle, "mnt_fs_get_fs_options", l.fs_get_fs_options) &&
               Bind(handle, "mnt_optstr_get_option", l.optstr_get_option);
  if (!bound) return nullptr;
  return library;
}

LibMount::~LibMount() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

}  // namespace platform::linux_source
