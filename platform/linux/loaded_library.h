// A shared library loaded by its soname for as long as the object lives, and its calls
// bound by name: for a library that only some runs need, so that the others never load
// it. Once loaded it stays mapped (a second load only counts it), so loading it for each
// use costs little.
#pragma once

#include <dlfcn.h>

#include <memory>

namespace platform::linux_source {

class LoadedLibrary {
 public:
  // The library, or nothing when it cannot be loaded.
  static std::unique_ptr<LoadedLibrary> Load(const char *soname) {
    void *handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) return nullptr;
    return std::unique_ptr<LoadedLibrary>(new LoadedLibrary(handle));
  }
  ~LoadedLibrary() { ::dlclose(handle_); }
  LoadedLibrary(const LoadedLibrary &) = delete;
  LoadedLibrary &operator=(const LoadedLibrary &) = delete;

  // Binds call to the library's function of that name; false when it has none.
  template <typename Call>
  bool Bind(const char *name, Call &call) const {
    call = reinterpret_cast<Call>(::dlsym(handle_, name));
    return call != nullptr;
  }

 private:
  explicit LoadedLibrary(void *handle) : handle_(handle) {}
  void *handle_;
};

}  // namespace platform::linux_source
