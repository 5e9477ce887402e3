#include "platform/storage/handle_table.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace platform::storage {

namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<std::intptr_t, std::shared_ptr<StorageObject>> objects;
  std::intptr_t nextNumber = 0x100;  // far from 0 and from INVALID_HANDLE_VALUE
};

Table &TheTable() {
  static Table table;
  return table;
}

std::intptr_t NumberOf(HANDLE handle) {
  return reinterpret_cast<std::intptr_t>(handle);
}

}  // namespace

HANDLE AddHandle(StorageObject object) {
  auto shared = std::make_shared<StorageObject>(std::move(object));
  Table &table = TheTable();
  std::lock_guard lock(table.mutex);
  std::intptr_t number = table.nextNumber++;
  table.objects.emplace(number, std::move(shared));
  return reinterpret_cast<HANDLE>(number);
}

std::shared_ptr<StorageObject> FindObject(HANDLE handle) {
  Table &table = TheTable();
  std::lock_guard lock(table.mutex);
  auto found = table.objects.find(NumberOf(handle));
  return found != table.objects.end() ? found->second : nullptr;
}

bool RemoveObjectIf(HANDLE handle, bool (*accept)(const StorageObject &)) {
  std::shared_ptr<StorageObject> removed;  // released after the lock
  Table &table = TheTable();
  std::lock_guard lock(table.mutex);
  auto found = table.objects.find(NumberOf(handle));
  if (found == table.objects.end() || !accept(*found->second)) return false;
  removed = std::move(found->second);
  table.objects.erase(found);
  return true;
}

}  // namespace platform::storage

namespace platform {

std::size_t OpenStorageHandleCount() {
  storage::Table &table = storage::TheTable();
  std::lock_guard lock(table.mutex);
  return table.objects.size();
}

}  // namespace platform
