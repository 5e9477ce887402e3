#include "platform/storage/card_table.h"

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform::storage {

namespace {

struct CardState {
  std::recursive_mutex mutex;
  std::unique_ptr<CardSource> source;
  std::optional<std::vector<KnownCard>> cards;          // nothing: not read since the source was set
  std::optional<std::uint64_t> generation;              // of the mounts behind cards, when known
  std::unordered_map<std::string, std::size_t> byName;  // the position of each card in cards
  // The root opened last, for the card of that name and mount point.
  std::string heldName;
  std::string heldMountPoint;
  dev_t heldDevice = 0;
  std::uint64_t heldMount = 0;
  std::optional<FreeSpace> heldSpace;
  std::weak_ptr<const RootFolder> held;
};

// The source of a program that has chosen none: no card is mounted.
class NoCards final : public CardSource {
 public:
  std::vector<CardEntry> Cards() override { return {}; }
  std::optional<DWORD> VolumeSerial(const CardEntry &) override { return std::nullopt; }
  std::optional<FreeSpace> FreeSpaceOf(const CardEntry &) override { return std::nullopt; }
  DriverAnswer DeviceRequest(const CardEntry &, DWORD, std::span<BYTE>) override { return {}; }
};

CardState &State() {
  static CardState state;
  return state;
}

std::optional<dev_t> DeviceOf(const std::string &folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
  return status.st_dev;
}

}  // namespace

std::vector<KnownCard> RefreshCards() {
  CardState &state = State();
  std::lock_guard lock(state.mutex);
  CardSource &source = CurrentCardSource();
  std::vector<CardEntry> entries = source.Cards();
  std::optional<std::uint64_t> generation = source.MountGeneration();
  // The same mounts hold the same devices: they are taken again only after a change.
  const std::vector<KnownCard> *known =
      generation && state.cards && state.generation == generation ? &*state.cards : nullptr;
  // A source that checks each root it opens against its mounts needs no device noted now.
  const bool checked = source.ChecksRoots();
  std::vector<KnownCard> cards;
  cards.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    bool same = known != nullptr && i < known->size() && (*known)[i].entry.mountPoint == entries[i].mountPoint;
    std::optional<dev_t> device;
    if (!checked) device = same ? (*known)[i].device : DeviceOf(entries[i].mountPoint);
    cards.push_back(KnownCard{std::move(entries[i]), device, checked});
  }
  state.cards = cards;
  state.generation = generation;
  state.byName.clear();
  for (std::size_t i = 0; i < cards.size(); ++i) state.byName.emplace(cards[i].entry.name, i);
  return cards;
}

std::optional<KnownCard> CachedCard(const std::string &name) {
  CardState &state = State();
  std::lock_guard lock(state.mutex);
  if (!state.cards) RefreshCards();
  auto known = state.byName.find(name);
  if (known == state.byName.end()) return std::nullopt;
  return (*state.cards)[known->second];
}

std::optional<HeldRoot> HeldRootOf(const CardEntry &card) {
  CardState &state = State();
  std::lock_guard lock(state.mutex);
  if (state.heldName != card.name || state.heldMountPoint != card.mountPoint) return std::nullopt;
  std::shared_ptr<const RootFolder> fd = state.held.lock();
  if (!fd) return std::nullopt;
  return HeldRoot{std::move(fd), state.heldDevice, state.heldMount, state.heldSpace};
}

std::optional<HeldRootAt> HeldRootNamed(const std::string &name) {
  CardState &state = State();
  std::lock_guard lock(state.mutex);
  if (state.heldName != name) return std::nullopt;
  std::shared_ptr<const RootFolder> fd = state.held.lock();
  if (!fd) return std::nullopt;
  return HeldRootAt{HeldRoot{std::move(fd), state.heldDevice, state.heldMount, state.heldSpace}, state.heldMountPoint};
}

void HoldRoot(const CardEntry &card, const HeldRoot &root) {
  CardState &state = State();
  std::lock_guard lock(state.mutex);
  state.heldName = card.name;
  state.heldMountPoint = card.mountPoint;
  state.heldDevice = root.device;
  state.heldMount = root.checkedMount;
  state.heldSpace = root.space;
  state.held = root.fd;
}

void NoteHeldSpace(const CardEntry &card, const RootFolder *fd, const FreeSpace &space) {
  CardState &state = State();
  std::lock_guard lock(state.mutex);
  if (state.heldName != card.name || state.heldMountPoint != card.mountPoint || state.held.lock().get() != fd) return;
  state.heldSpace = space;
}

std::optional<KnownCard> CurrentCard(const std::string &name) {
  CardState &state = State();
  std::lock_guard lock(state.mutex);
  std::optional<std::uint64_t> now = CurrentCardSource().MountGenerationNow();
  if (!state.cards || !now || now != state.generation) RefreshCards();
  return CachedCard(name);
}

}  // namespace platform::storage

namespace platform {

void UseCardSource(std::unique_ptr<CardSource> source) {
  storage::CardState &state = storage::State();
  std::lock_guard lock(state.mutex);
  state.source = std::move(source);
  state.cards.reset();
  state.generation.reset();
  state.byName.clear();
}

CardSource &CurrentCardSource() {
  storage::CardState &state = storage::State();
  std::lock_guard lock(state.mutex);
  if (!state.source) state.source = std::make_unique<storage::NoCards>();
  return *state.source;
}

}  // namespace platform
