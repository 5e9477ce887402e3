#include "platform/storage/card_table.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/base/short_lock.h"
#include "platform/base/text_index.h"

namespace platform::storage {

namespace {

struct CardState {
  // Taken once by each call from outside: what a call does under it goes through the
  // functions below that take the state locked already, never through another that locks.
  ShortLock mutex;
  std::unique_ptr<CardSource> source;
  // The source, which the storage calls read without taking the lock: a source is chosen
  // while no storage call is under way (the reference they are handed outlives any lock).
  std::atomic<CardSource *> current{nullptr};
  // Each reading of the table is a list of its own, which the cards handed out keep.
  std::shared_ptr<const std::vector<KnownCard>> cards;  // null: not read since the source was set
  std::optional<std::uint64_t> generation;              // of the mounts behind cards, when known
  // The position of each card in cards, by its name, made when a card is first looked
  // for away from the card found last (indexed: made for the cards read now).
  platform::TextIndex byName;
  bool indexed = false;
  // The position of the card found last, which the calls of one card's reading ask for
  // again and again, and a walk over the cards after it; names are unique in a reading,
  // so a card whose name is there is the one asked for, in a later reading too.
  std::size_t lastFound = 0;
  // The root opened last, for that record of the table: a card of the same name and
  // mount point (in that reading or a later one) is the card it holds. The record is let
  // go once nothing holds the root. heldAt is the root itself while held has not expired.
  std::shared_ptr<const KnownCard> heldCard;
  dev_t heldDevice = 0;
  std::uint64_t heldMount = 0;
  std::optional<FreeSpace> heldSpace;
  std::weak_ptr<const RootFolder> held;
  const RootFolder *heldAt = nullptr;
  // Whether HeldCardNamed hands the root held out again for its record: the record is of
  // the reading now, of a card that carries no system, and the root lies on the device
  // the record was listed with (or its source checks its roots). Made when the root is
  // noted, and undone when the table is read again.
  bool heldHandedOut = false;
  // The room of the root folder let go last (MakeRootFolder's, all of one size), taken
  // and given back without the lock: a root is let go under it.
  std::atomic<void *> spareRoot{nullptr};
};

// The source of a program that has chosen none: no card is mounted.
class NoCards final : public CardSource {
 public:
  std::vector<CardEntry> Cards() override { return {}; }
  std::optional<DWORD> VolumeSerial(const CardEntry &) override { return std::nullopt; }
  std::optional<FreeSpace> FreeSpaceOf(const CardEntry &, const RootFolder *) override { return std::nullopt; }
  DriverAnswer DeviceRequest(const CardEntry &, DWORD, std::span<BYTE>) override { return {}; }
};

// The table serves the program to its very end and is never freed: at the exit, freeing
// every card's record and the source's own tables would be work for nothing (the system
// takes back the memory and the descriptors all at once).
[[gnu::always_inline]] inline CardState &State() {
  static CardState &state = *new CardState;
  return state;
}

// The heap's blocks for MakeRootFolder's roots, the room of the one let go last kept for
// the next. Only MakeRootFolder allocates with it, and only blocks of one type: a root
// folder with its counts.
template <typename T>
struct KeptRootRoom {
  using value_type = T;

  KeptRootRoom() = default;
  template <typename U>
  KeptRootRoom(const KeptRootRoom<U> &) {}

  T *allocate(std::size_t n) {
    if (n == 1) {
      if (void *kept = State().spareRoot.exchange(nullptr, std::memory_order_acquire)) return static_cast<T *>(kept);
    }
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T *block, std::size_t n) {
    void *none = nullptr;
    if (n == 1 && State().spareRoot.compare_exchange_strong(none, block, std::memory_order_release)) return;
    std::allocator<T>().deallocate(block, n);
  }
  template <typename U>
  bool operator==(const KeptRootRoom<U> &) const {
    return true;
  }
};

// The source, under the state's lock: until the program chooses one, a source of no cards.
CardSource &SourceLocked(CardState &state) {
  if (!state.source) {
    state.source = std::make_unique<NoCards>();
    state.current.store(state.source.get(), std::memory_order_release);
  }
  return *state.source;
}

std::optional<dev_t> DeviceOf(const std::string &folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
  return status.st_dev;
}

// The name of the card at a position of the table.
auto NameAt(const CardState &state) {
  return [&state](std::size_t at) -> std::string_view { return (*state.cards)[at].entry.name; };
}

// Reads the cards afresh into the table, under its lock; the table's cards.
const std::vector<KnownCard> &Refresh(CardState &state) {
  CardSource &source = SourceLocked(state);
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
    KnownCard &card = cards.emplace_back();
    card.entry = std::move(entries[i]);
    card.device = device;
    card.checkedBySource = checked;
  }
  state.cards = std::make_shared<const std::vector<KnownCard>>(std::move(cards));
  state.heldHandedOut = false;
  state.generation = generation;
  state.indexed = false;
  return *state.cards;
}

// The position of the card of that name in the cards read now, through their index
// (made first where it is not); null for none.
const std::size_t *IndexedLocked(CardState &state, std::string_view name) {
  if (!state.indexed) {
    state.byName.Clear(state.cards->size());
    for (std::size_t i = 0; i < state.cards->size(); ++i) {
      state.byName.Emplace((*state.cards)[i].entry.name, i, NameAt(state));
    }
    state.indexed = true;
  }
  return state.byName.Find(name, NameAt(state));
}

// Whether the root held is for that card: the record it was opened for, or one of the
// same name and mount point.
[[gnu::always_inline]] inline bool HeldFor(const CardState &state, const CardEntry &card) {
  const KnownCard *held = state.heldCard.get();
  return held != nullptr && (&held->entry == &card ||
                             (SameText(held->entry.name, card.name) && held->entry.mountPoint == card.mountPoint));
}

// The root held, while anyone holds it; the record it was opened for is let go otherwise.
[[gnu::always_inline]] inline std::shared_ptr<const RootFolder> HeldLocked(CardState &state) {
  std::shared_ptr<const RootFolder> fd = state.held.lock();
  if (!fd) {
    state.heldCard.reset();
    state.heldAt = nullptr;
    state.heldHandedOut = false;
  }
  return fd;
}

// HeldRootOf, under the state's lock.
std::optional<HeldRoot> HeldRootLocked(CardState &state, const CardEntry &card) {
  if (!HeldFor(state, card)) return std::nullopt;
  std::shared_ptr<const RootFolder> fd = HeldLocked(state);
  if (!fd) return std::nullopt;
  return HeldRoot{std::move(fd), state.heldDevice, state.heldMount, state.heldSpace};
}

// CachedCard, under the state's lock.
TableCard CachedLocked(CardState &state, std::string_view name) {
  if (!state.cards) Refresh(state);
  const std::vector<KnownCard> &cards = *state.cards;
  auto isAt = [&](std::size_t at) { return at < cards.size() && SameText(cards[at].entry.name, name); };
  // A walk over the cards asks for them in their order: the one after the card found last
  // is looked at before the index.
  if (!isAt(state.lastFound)) {
    if (isAt(state.lastFound + 1)) {
      ++state.lastFound;
    } else {
      const std::size_t *known = IndexedLocked(state, name);
      if (known == nullptr) return {};
      state.lastFound = *known;
    }
  }
  std::shared_ptr<const KnownCard> card(state.cards, &cards[state.lastFound]);
  std::optional<HeldRoot> held = HeldRootLocked(state, card->entry);
  return TableCard{std::move(card), std::move(held)};
}

}  // namespace

std::shared_ptr<const std::vector<KnownCard>> RefreshedCards() {
  CardState &state = State();
  std::lock_guard lock(state.mutex);
  Refresh(state);
  return state.cards;
}

TableCard CachedCard(std::string_view name) {
  CardState &state = State();
  std::lock_guard lock(state.mutex);
  return CachedLocked(state, name);
}

TableCard RefreshedCard(std::string_view name) {
  CardState &state = State();
  std::lock_guard lock(state.mutex);
  Refresh(state);
  return CachedLocked(state, name);
}

std::shared_ptr<const RootFolder> MakeRootFolder(UniqueFd fd, bool readable) {
  return std::allocate_shared<const RootFolder>(KeptRootRoom<RootFolder>(), std::move(fd), readable);
}

std::optional<HeldRoot> HeldRootOf(const CardEntry &card) {
  CardState &state = State();
  std::lock_guard lock(state.mutex);
  return HeldRootLocked(state, card);
}

std::optional<HeldRootAt> HeldRootNamed(std::string_view name) {
  CardState &state = State();
  std::lock_guard lock(state.mutex);
  if (!state.heldCard || !SameText(state.heldCard->entry.name, name)) return std::nullopt;
  std::shared_ptr<const RootFolder> fd = HeldLocked(state);
  if (!fd) return std::nullopt;
  std::string_view mountPoint = state.heldCard->entry.mountPoint;
  return HeldRootAt{HeldRoot{std::move(fd), state.heldDevice, state.heldMount, state.heldSpace}, state.heldCard,
                    mountPoint};
}

std::optional<HeldCard> HeldCardNamed(std::string_view name) {
  CardState &state = State();
  std::lock_guard lock(state.mutex);
  if (!state.heldHandedOut || !SameText(state.heldCard->entry.name, name)) return std::nullopt;
  std::shared_ptr<const RootFolder> fd = state.held.lock();
  if (!fd) return std::nullopt;
  return HeldCard{state.heldCard, std::move(fd), state.heldDevice};
}

void HoldRoot(std::shared_ptr<const KnownCard> card, const HeldRoot &root) {
  CardState &state = State();
  std::lock_guard lock(state.mutex);
  // A record of the reading now is held with that reading's list.
  state.heldHandedOut = card && !card.owner_before(state.cards) && !state.cards.owner_before(card) &&
                        !card->entry.system && (card->checkedBySource || card->device == root.device);
  state.heldCard = std::move(card);
  state.heldDevice = root.device;
  state.heldMount = root.checkedMount;
  state.heldSpace = root.space;
  state.held = root.fd;
  state.heldAt = root.fd.get();
}

void NoteHeldSpace(const CardEntry &card, const RootFolder *fd, const FreeSpace &space) {
  CardState &state = State();
  std::lock_guard lock(state.mutex);
  if (fd == nullptr || state.heldAt != fd || state.held.expired() || !HeldFor(state, card)) return;
  state.heldSpace = space;
}

TableCard CurrentCard(std::string_view name) {
  CardState &state = State();
  std::lock_guard lock(state.mutex);
  std::optional<std::uint64_t> now = SourceLocked(state).MountGenerationNow();
  if (!state.cards || !now || now != state.generation) Refresh(state);
  return CachedLocked(state, name);
}

}  // namespace platform::storage

namespace platform {

void UseCardSource(std::unique_ptr<CardSource> source) {
  storage::CardState &state = storage::State();
  std::lock_guard lock(state.mutex);
  state.source = std::move(source);
  state.current.store(state.source.get(), std::memory_order_release);
  state.cards.reset();
  state.heldHandedOut = false;
  state.generation.reset();
  state.byName.Clear();
  state.indexed = false;
}

CardSource &CurrentCardSource() {
  storage::CardState &state = storage::State();
  if (CardSource *source = state.current.load(std::memory_order_acquire)) return *source;
  std::lock_guard lock(state.mutex);
  return storage::SourceLocked(state);
}

}  // namespace platform
