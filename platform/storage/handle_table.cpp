#include "platform/storage/handle_table.h"

#include <algorithm>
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

bool FolderPath::Is(std::span<const std::string> folders) const {
  if (folders.size() != depth) return false;
  const FolderPath *place = this;
  for (std::size_t i = folders.size(); i-- > 0; place = place->parent.get()) {
    if (place == nullptr || place->name != folders[i]) return false;
  }
  return place == nullptr;
}

std::shared_ptr<const FolderPath> FolderPath::Of(std::shared_ptr<const FolderPath> parent,
                                                 std::span<const std::string> folders) {
  for (const std::string &name : folders) {
    std::size_t depth = parent ? parent->depth + 1 : 1;
    parent = std::make_shared<const FolderPath>(FolderPath{std::move(parent), name, depth});
  }
  return parent;
}

std::shared_ptr<FolderListing> FindListing(const UniqueFd *root, std::span<const std::string> folders) {
  Table &table = TheTable();
  std::lock_guard lock(table.mutex);
  // The table holds the handles open now: a walk's listings, one a level, and little else.
  for (const auto &[number, object] : table.objects) {
    auto *listing = std::get_if<FolderListing>(object.get());
    if (listing != nullptr && listing->root.get() == root &&
        (listing->path ? listing->path->Is(folders) : folders.empty())) {
      return std::shared_ptr<FolderListing>(object, listing);
    }
  }
  return nullptr;
}

WalkStart StartOfWalk(const CardRoot &root, std::span<const std::string> folders,
                      std::shared_ptr<FolderListing> &parent) {
  if (!folders.empty()) parent = FindListing(root.fd.get(), folders.first(folders.size() - 1));
  if (!parent) return WalkStart{root.fd->get(), folders, false};
  return WalkStart{parent->folder.get(), folders.last(1), parent->lastOnCard && parent->lastName == folders.back()};
}

UniqueFd TakeReportedFolder(FolderListing &listing, const std::string &name) {
  if (!listing.lastFolder || listing.lastName != name) return UniqueFd();
  return std::move(listing.lastFolder);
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
