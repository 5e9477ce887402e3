// The program's module and the resources it holds: dialog templates, the icon, strings.
#include <cstdint>

#include "platform/storage_api.h"
#include "resources/resource_table.h"
#include "resources/string_table.h"

namespace {

// The program is the only module; its handle is the address of this tag.
const char moduleTag = 0;

HMODULE ProgramModule() {
  return reinterpret_cast<HMODULE>(const_cast<char *>(&moduleTag));
}

// Null stands for the program's own module, as it does for the process's executable.
bool IsProgramModule(HMODULE module) {
  return module == nullptr || module == ProgramModule();
}

bool IsNumber(LPCWSTR name) {
  return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}

const ResourceEntry *EntryOf(HRSRC resource) {
  for (const ResourceEntry &entry : ProgramResources()) {
    if (reinterpret_cast<HRSRC>(const_cast<ResourceEntry *>(&entry)) == resource) return &entry;
  }
  return nullptr;
}

}  // namespace

HMODULE GetModuleHandleW(LPCWSTR name) {
  return name == nullptr ? ProgramModule() : nullptr;
}

// Resources are found by number; the program's resources have no names.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (!IsProgramModule(module) || !IsNumber(name) || !IsNumber(type)) return nullptr;
  auto number = reinterpret_cast<std::uintptr_t>(name);
  auto typeNumber = reinterpret_cast<std::uintptr_t>(type);
  bool typeFound = false;
  for (const ResourceEntry &entry : ProgramResources()) {
    if (entry.type != typeNumber) continue;
    typeFound = true;
    if (entry.number == number) return reinterpret_cast<HRSRC>(const_cast<ResourceEntry *>(&entry));
  }
  SetLastError(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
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
  return LoadStringFromTable(number, buffer, capacity);
}
