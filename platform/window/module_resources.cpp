// The program's module and the resources it registered: dialog templates, icons, strings.
#include "platform/window/module_resources.h"

#include <cstdint>

namespace {

// The resources of the program's module, as it registered them; the window core runs
// on one thread, so they are set before any window is made and only read after.
ModuleResources registered;

// The program is the only module; its handle is the address of this tag.
const char kModuleTag = 0;

// Resource type numbers: icon groups are type 14.
constexpr UINT_PTR kIconGroupType = 14;

HMODULE ProgramModule() {
  return reinterpret_cast<HMODULE>(const_cast<char *>(&kModuleTag));
}

// Null stands for the program's own module, as it does for the process's executable.
bool IsProgramModule(HMODULE module) {
  return module == nullptr || module == ProgramModule();
}

bool IsNumber(LPCWSTR name) {
  return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}

const ResourceEntry *EntryOf(HRSRC resource) {
  for (const ResourceEntry &entry : registered.resources) {
    if (reinterpret_cast<HRSRC>(const_cast<ResourceEntry *>(&entry)) == resource) return &entry;
  }
  return nullptr;
}

}  // namespace

namespace platform {

void RegisterModuleResources(const ModuleResources &resources) {
  registered = resources;
}

const IconImage *ModuleIcon() {
  for (const ResourceEntry &entry : registered.resources) {
    if (entry.type == kIconGroupType) return static_cast<const IconImage *>(entry.data);
  }
  return nullptr;
}

int CopyStringResource(std::span<const StringResource> strings, UINT number, WCHAR *buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  buffer[0] = 0;
  for (const StringResource &entry : strings) {
    if (entry.number != number) continue;
    int copied = 0;
    while (copied < capacity - 1 && entry.text[copied] != 0) {
      buffer[copied] = entry.text[copied];
      ++copied;
    }
    buffer[copied] = 0;
    return copied;
  }
  return 0;
}

}  // namespace platform

HMODULE GetModuleHandleW(LPCWSTR name) {
  return name == nullptr ? ProgramModule() : nullptr;
}

// Resources are found by number; the program's resources have no names.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (!IsProgramModule(module) || !IsNumber(name) || !IsNumber(type)) return nullptr;
  auto number = reinterpret_cast<std::uintptr_t>(name);
  auto typeNumber = reinterpret_cast<std::uintptr_t>(type);
  bool typeFound = false;
  for (const ResourceEntry &entry : registered.resources) {
    if (entry.type != typeNumber) continue;
    typeFound = true;
    if (entry.number == number) return reinterpret_cast<HRSRC>(const_cast<ResourceEntry *>(&entry));
  }
  return platform::FailWith(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND, HRSRC{});
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  const ResourceEntry *entry = IsProgramModule(module) ? EntryOf(resource) : nullptr;
  return entry != nullptr ? const_cast<void *>(entry->data) : nullptr;
}

int LoadStringW(HINSTANCE instance, UINT number, LPWSTR buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  if (!IsProgramModule(instance)) {
    buffer[0] = 0;
    return 0;
  }
  return platform::CopyStringResource(registered.strings, number, buffer, capacity);
}
