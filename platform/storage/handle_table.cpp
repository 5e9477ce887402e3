#include "platform/storage/handle_table.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform::storage {

namespace {

// The objects in the order of their numbers: a handle's slot is found by its number
// alone. The slots of handles closed stay empty; those before the oldest handle still
// open are dropped once they are half of the table. The room of a few closed objects that
// nothing else held is kept, emptied, for the next handles: a card's reading opens and
// closes several handles, and each would cost a block of its own.
struct Table {
  static constexpr std::size_t kSpareRooms = 8;

  std::mutex mutex;
  std::vector<std::shared_ptr<StorageObject>> objects;
  std::vector<std::shared_ptr<StorageObject>> spare;  // emptied, held by nothing else
  std::intptr_t first = 0;                            // the number of objects.front()
  std::intptr_t nextNumber = 0x100;                   // far from 0 and from INVALID_HANDLE_VALUE
  std::size_t open = 0;                               // the slots that hold an object
};

Table &TheTable() {
  static Table table;
  return table;
}

std::shared_ptr<StorageObject> *SlotOf(Table &table, HANDLE handle) {
  auto number = reinterpret_cast<std::intptr_t>(handle);
  if (number < table.first || number - table.first >= static_cast<std::intptr_t>(table.objects.size())) return nullptr;
  std::shared_ptr<StorageObject> &slot = table.objects[static_cast<std::size_t>(number - table.first)];
  return slot ? &slot : nullptr;
}

}  // namespace

HANDLE AddHandle(StorageObject object) {
  Table &table = TheTable();
  std::lock_guard lock(table.mutex);
  std::shared_ptr<StorageObject> shared;
  if (!table.spare.empty()) {
    shared = std::move(table.spare.back());
    table.spare.pop_back();
    *shared = std::move(object);
  } else {
    shared = std::make_shared<StorageObject>(std::move(object));
  }
  std::intptr_t number = table.nextNumber++;
  if (table.objects.empty()) table.first = number;
  table.objects.push_back(std::move(shared));
  ++table.open;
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
  for (const std::shared_ptr<StorageObject> &object : table.objects) {
    if (!object) continue;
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
  std::shared_ptr<StorageObject> *slot = SlotOf(table, handle);
  return slot != nullptr ? *slot : nullptr;
}

namespace {

// Takes the object of an open handle of a kind accept takes out of its slot.
bool TakeObjectIf(Table &table, HANDLE handle, bool (*accept)(const StorageObject &),
                  std::shared_ptr<StorageObject> &removed) {
  std::shared_ptr<StorageObject> *slot = SlotOf(table, handle);
  if (slot == nullptr || !accept(**slot)) return false;
  removed = std::move(*slot);
  --table.open;
  std::size_t gone = 0;
  while (gone < table.objects.size() && !table.objects[gone]) ++gone;
  if (gone == table.objects.size()) {
    table.objects.clear();
  } else if (2 * gone >= table.objects.size()) {
    table.objects.erase(table.objects.begin(), table.objects.begin() + static_cast<std::ptrdiff_t>(gone));
    table.first += static_cast<std::intptr_t>(gone);
  }
  return true;
}

// Ends what a closed object holds (its descriptors, its buffers) now, outside the table's
// lock, and keeps its room for a later handle where nothing else holds it.
void Release(Table &table, std::shared_ptr<StorageObject> removed) {
  if (removed.use_count() != 1) return;
  *removed = StorageObject();
  std::lock_guard lock(table.mutex);
  if (table.spare.size() < Table::kSpareRooms) table.spare.push_back(std::move(removed));
}

}  // namespace

bool RemoveObjectIf(HANDLE handle, bool (*accept)(const StorageObject &)) {
  std::shared_ptr<StorageObject> removed;
  Table &table = TheTable();
  {
    std::lock_guard lock(table.mutex);
    if (!TakeObjectIf(table, handle, accept, removed)) return false;
  }
  Release(table, std::move(removed));
  return true;
}

}  // namespace platform::storage

namespace platform {

std::size_t OpenStorageHandleCount() {
  storage::Table &table = storage::TheTable();
  std::lock_guard lock(table.mutex);
  return table.open;
}

}  // namespace platform
