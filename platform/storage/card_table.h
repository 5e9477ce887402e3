// The cards the storage core knows: what the card source reported when it was last
// asked, with the device of each card's mount point at that time (kept from the time
// before when the source reports the same generation of mounts). The source is asked
// again when the cards are enumerated, when a volume is opened (unless it tells that its
// mounts have not changed since), and when a path names a card that the table does not
// hold (or no longer holds as it was).
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/unique_fd.h"
#include "platform/storage/card_source.h"

namespace platform::storage {

struct KnownCard {
  CardEntry entry;
  std::optional<dev_t> device;   // nothing: the mount point could not be reached (or was not looked at)
  bool checkedBySource = false;  // the source checks its root when it opens it: device was not taken
};

// Asks the card source for the cards mounted now and keeps them: the table's reading of
// them, which stays as it is while it is held (a new reading of the table is a list of its
// own).
std::shared_ptr<const std::vector<KnownCard>> RefreshedCards();

// The root folder of a card that the storage core opened last, and the device it lies on,
// while anyone holds it open; the table keeps no descriptor of its own, so a card it
// names can always be unmounted once its reading ends.
struct HeldRoot {
  std::shared_ptr<const RootFolder> fd;
  dev_t device = 0;
  // The mount the card source checked it to be the root of (CardEntry::mount); 0 when
  // the source does not check its roots.
  std::uint64_t checkedMount = 0;
  // The free space last asked of it while it is held, so that one reading of the card
  // gives one figure.
  std::optional<FreeSpace> space;
};

// A root folder for a card source to hand out. Each card's reading opens one and the
// table's note of it (HoldRoot) lets the one before go: the room of the root let go last
// is kept for the next, so that a walk over the cards asks the heap for no new block a
// card.
std::shared_ptr<const RootFolder> MakeRootFolder(UniqueFd fd, bool readable);

// The root held for the card of that entry, when it is still held; nothing otherwise.
std::optional<HeldRoot> HeldRootOf(const CardEntry &card);

// Notes the root opened for a card of the table (its own record).
void HoldRoot(std::shared_ptr<const KnownCard> card, const HeldRoot &root);

// Notes the free space asked of the root held for the card (the descriptor fd), which
// the questions asked while it is held answer with.
void NoteHeldSpace(const CardEntry &card, const RootFolder *fd, const FreeSpace &space);

// The root held for the card of that name, with the mount point it was opened at, when it
// is still held; nothing otherwise. For a card source, which holds its own lock while it
// looks a card up and so must ask before it takes that lock.
struct HeldRootAt {
  HeldRoot root;
  std::shared_ptr<const KnownCard> card;  // the table's record of the card it was opened for
  std::string_view mountPoint;            // the card's, as that record (held with it) holds it
};
std::optional<HeldRootAt> HeldRootNamed(std::string_view name);

// A card of the table, with the root held for it when one is, as one look at the table
// found them. The card is the table's own record, which stays as it was while it is held
// (a new reading of the table keeps its cards apart); null when the table holds no card
// of that name.
struct TableCard {
  std::shared_ptr<const KnownCard> card;
  std::optional<HeldRoot> held;
};

// The root held for the card of that name, in one look at the table, where it was opened
// for the table's record of the card in its reading now (the calls of one card's reading
// ask for it again and again), is still held and lies on the device that record was
// listed with (or its source checks its roots): the card as CachedCard finds it, opened
// as its root is handed out again. Nothing otherwise.
struct HeldCard {
  std::shared_ptr<const KnownCard> card;  // the table's record
  std::shared_ptr<const RootFolder> fd;
  dev_t device = 0;
};
std::optional<HeldCard> HeldCardNamed(std::string_view name);

// The card of that name as last read; the source is asked first when the table was
// never read.
TableCard CachedCard(std::string_view name);

// The card of that name as the mounts hold it now: from the table when the source
// vouches that its mounts are still those the table was read from, else from a fresh
// read.
TableCard CurrentCard(std::string_view name);

// The card of that name after a fresh read of the table.
TableCard RefreshedCard(std::string_view name);

}  // namespace platform::storage
