#include "platform/storage/handle_table.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/base/numbered_slots.h"
#include "platform/base/short_lock.h"

namespace platform::storage {

namespace {

// The objects by their handles' numbers. The room of a few closed objects that nothing
// else held is kept, emptied, for the next handles: a card's reading opens and closes
// several handles, and each would cost a block of its own.
struct Table {
  static constexpr std::size_t kSpareRooms = 8;

  // The entry room of the listing that ended last, for the next one (taken and given back
  // without the lock); it ends after the listings the table holds have given theirs back.
  struct KeptRoom {
    std::atomic<char *> room{nullptr};
    ~KeptRoom() { delete[] room.load(); }
  } kept;
  ShortLock mutex;
  // Numbers far from 0 and from INVALID_HANDLE_VALUE.
  NumberedSlots<std::shared_ptr<StorageObject>, 1> objects{0x100};
  std::vector<std::shared_ptr<StorageObject>> spare;  // emptied, held by nothing else
};

// Reached without a call: each storage call asks for it at least once.
[[gnu::always_inline]] inline Table &TheTable() {
  static Table table;
  return table;
}

std::uintptr_t NumberOf(HANDLE handle) {
  return reinterpret_cast<std::uintptr_t>(handle);
}

// The object of a new handle, made in the room of a closed one where one is kept.
template <typename T>
HANDLE Add(T &&object) {
  Table &table = TheTable();
  std::lock_guard lock(table.mutex);
  std::shared_ptr<StorageObject> shared;
  if (!table.spare.empty()) {
    shared = std::move(table.spare.back());
    table.spare.pop_back();
    shared->template emplace<T>(std::move(object));
  } else {
    shared = std::make_shared<StorageObject>(std::in_place_type<T>, std::move(object));
  }
  return reinterpret_cast<HANDLE>(table.objects.Add(std::move(shared)));
}

}  // namespace

HANDLE AddHandle(CardEnumeration &&object) {
  return Add(std::move(object));
}

HANDLE AddHandle(FolderListing &&object) {
  return Add(std::move(object));
}

HANDLE AddHandle(OpenFile &&object) {
  return Add(std::move(object));
}

HANDLE AddHandle(OpenVolume &&object) {
  return Add(std::move(object));
}

EntryRoom::EntryRoom() {
  room_.reset(TheTable().kept.room.exchange(nullptr, std::memory_order_acquire));
  if (!room_) room_.reset(new char[kSize]);
}

EntryRoom::~EntryRoom() {
  if (!room_) return;
  char *none = nullptr;
  if (TheTable().kept.room.compare_exchange_strong(none, room_.get(), std::memory_order_release)) room_.release();
}

EntryRoom &EntryRoom::operator=(EntryRoom &&other) noexcept {
  if (this != &other) {
    EntryRoom ended(std::move(*this));
    room_ = std::move(other.room_);
  }
  return *this;
}

bool FolderPath::Is(std::span<const std::string_view> folders) const {
  if (folders.size() != depth) return false;
  const FolderPath *place = this;
  for (std::size_t i = folders.size(); i-- > 0; place = place->parent.get()) {
    if (place == nullptr || place->name != folders[i]) return false;
  }
  return place == nullptr;
}

std::shared_ptr<const FolderPath> FolderPath::Of(std::shared_ptr<const FolderPath> parent,
                                                 std::span<const std::string_view> folders) {
  for (std::string_view name : folders) {
    std::size_t depth = parent ? parent->depth + 1 : 1;
    parent = std::make_shared<const FolderPath>(FolderPath{std::move(parent), std::string(name), depth});
  }
  return parent;
}

std::shared_ptr<FolderListing> FindListing(const RootFolder *root, std::span<const std::string_view> folders) {
  Table &table = TheTable();
  std::lock_guard lock(table.mutex);
  // The table holds the handles open now: a walk's listings, one a level, and little else.
  const std::shared_ptr<StorageObject> *found = table.objects.FindIf([&](const std::shared_ptr<StorageObject> &object) {
    auto *listing = std::get_if<FolderListing>(object.get());
    return listing != nullptr && listing->root.get() == root &&
           (listing->path ? listing->path->Is(folders) : folders.empty());
  });
  if (found == nullptr) return nullptr;
  return std::shared_ptr<FolderListing>(*found, &std::get<FolderListing>(**found));
}

WalkStart StartOfWalk(const CardRoot &root, std::span<const std::string_view> folders,
                      std::shared_ptr<FolderListing> &parent) {
  if (!folders.empty()) parent = FindListing(root.fd.get(), folders.first(folders.size() - 1));
  if (!parent) return WalkStart{root.fd->get(), folders, false};
  return WalkStart{parent->Folder(), folders.last(1), parent->lastOnCard && parent->lastName == folders.back()};
}

UniqueFd TakeReportedFolder(FolderListing &listing, std::string_view name) {
  if (!listing.lastFolder || listing.lastName != name) return UniqueFd();
  return std::move(listing.lastFolder);
}

std::shared_ptr<StorageObject> FindObject(HANDLE handle) {
  Table &table = TheTable();
  std::lock_guard lock(table.mutex);
  std::shared_ptr<StorageObject> *slot = table.objects.Find(NumberOf(handle));
  return slot != nullptr ? *slot : nullptr;
}

namespace {

// Takes the object of an open handle of a kind accept takes out of its slot.
bool TakeObjectIf(Table &table, HANDLE handle, bool (*accept)(const StorageObject &),
                  std::shared_ptr<StorageObject> &removed) {
  std::shared_ptr<StorageObject> *slot = table.objects.Find(NumberOf(handle));
  if (slot == nullptr || !accept(**slot)) return false;
  removed = table.objects.Take(slot);
  return true;
}

// Ends what a closed object holds (its descriptors, its buffers) now, outside the table's
// lock, and keeps its room for a later handle where nothing else holds it.
void Release(Table &table, std::shared_ptr<StorageObject> removed) {
  if (removed.use_count() != 1) return;
  removed->emplace<CardEnumeration>();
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
  return table.objects.Held();
}

}  // namespace platform
