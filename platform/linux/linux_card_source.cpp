// The Linux card source: the cards of the mount table, their volume serials from the
// udev database, the mounted file system's driver or libblkid, and their identification from sysfs and udev.
#include "platform/linux/linux_card_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/base/resource_shortage.h"
#include "platform/base/short_lock.h"
#include "platform/base/text_index.h"
#include "platform/linux/card_rules.h"
#include "platform/linux/device_cache.h"
#include "platform/linux/linux_explanation.h"
#include "platform/linux/mount_table.h"
#include "platform/storage/card_explanation.h"
#include "platform/storage/card_table.h"

namespace platform::linux_source {

namespace {

// Looks texts up by std::string_view as well as by std::string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct FoundCard {
  FoundCard() = default;
  // A card as the table's reading finds it, its entry made afterwards.
  explicit FoundCard(const MountView &read) : mount(read.Record()) {}

  CardEntry entry;
  MountRecord mount;
};

// A mount that the rules make a card, as the table's reading finds it: the view of its
// record, its place in the table, and whether a later mount on its folder hides it.
struct CardPlace {
  MountView mount;
  std::size_t at = 0;
  bool hidden = false;
};

// The length of a short line of a mount table, a card's in a media folder ("76 74 7:0
// /card0000 /media/card0000 rw,relatime - ext4 /dev/loop0 rw"), and the most cards made
// room for before the first is read: their list stays below the size the heap maps
// apart (128 KiB).
constexpr std::size_t kShortLine = 64;
constexpr std::size_t kRoomAtMost = 128 * 1024 / sizeof(CardPlace) - 1;

// The name of the card at a position of a list of cards.
struct NameOfCard {
  const std::vector<FoundCard> &cards;
  std::string_view operator()(std::size_t at) const { return cards[at].entry.name; }
};

// The last mount kept on a folder: its place in the table, and its place among the cards
// when it is one.
struct OnTarget {
  std::size_t at = 0;
  std::optional<std::size_t> verdict;
};

// Whether the lines on a device may be cards as its facts judge them (MayBeCard); a
// device of major 0 is none.
struct DeviceVerdict {
  unsigned major = 0;
  unsigned minor = 0;
  bool mayBeCard = false;
};

// The identification record that a request too small for it measured.
struct MeasuredRecord {
  CardEntry card;
  std::shared_ptr<const std::vector<BYTE>> record;  // never null
};

class LinuxCardSource : public DescribingCardSource {
 public:
  explicit LinuxCardSource(std::string root) : root_(std::move(root)), atSystemRoot_(root_ == "/"), devices_(root_) {}

  // An enumeration: what the devices answer is read afresh for it (once each, however
  // many questions follow), and the mount table when it may have changed.
  std::vector<CardEntry> Cards() override {
    std::lock_guard lock(mutex_);
    measured_.reset();
    devices_.Clear();
    describedDevices_.clear();
    if (mountInfo_.MayHaveChanged()) Read();
    std::vector<CardEntry> entries;
    entries.reserve(cards_.size());
    for (const FoundCard &card : cards_) entries.push_back(card.entry);
    return entries;
  }

  std::optional<std::uint64_t> MountGeneration() const override {
    std::lock_guard lock(mutex_);
    return generation_;
  }

  std::optional<std::uint64_t> MountGenerationNow() override {
    std::lock_guard lock(mutex_);
    if (!read_ || mountInfo_.MayHaveChanged()) Read();
    return generation_;
  }

  UniqueFd WatchMounts() override {
    std::lock_guard lock(mutex_);
    return MountInfoFile::OpenWatch(devices_.Resolver());
  }

  // The card's mount point, resolved inside the system root (where the root is "/", the
  // kernel's own resolution of the path), and checked to be the root folder of the card's
  // very mount when the table is the kernel's: a folder on the way swapped for a link
  // cannot lead anywhere else. It is opened for reading its entries (as a path where
  // reading it is refused), and outside this source's lock: for some file systems (FUSE)
  // that open is a request to the card's device, which may never answer, and no other
  // card's reading waits for it. Where the root is "/", the mount point is opened so at
  // once and checked under the lock; under another root, the folder resolved and checked
  // as a path is opened again for reading.
  CardRootFolder OpenRoot(const CardEntry &card) override {
    UniqueFd readable;
    if (atSystemRoot_) readable = RootFolder::OpenToList(AT_FDCWD, card.mountPoint.c_str());
    CardRootFolder folder;
    {
      std::lock_guard lock(mutex_);
      folder = OpenRootLocked(card, std::nullopt, std::move(readable));
    }
    if (folder.fd && !folder.fd->readable() && !atSystemRoot_) {
      if (UniqueFd again = RootFolder::OpenToList(folder.fd->get(), ".")) {
        folder.fd = std::make_shared<const RootFolder>(std::move(again), true);
      }
    }
    return folder;
  }

  // A root that is held open already (the card is being read) is checked as a fresh one
  // would be, and not opened again; one opened for reading already (readable) is checked
  // in place of a fresh open as a path.
  CardRootFolder OpenRootLocked(const CardEntry &card, const std::optional<storage::HeldRootAt> &held = std::nullopt,
                                UniqueFd readable = UniqueFd()) {
    const FoundCard *found = FoundOf(card);
    if (found == nullptr) return {};
    return OpenRootOfLocked(*found, held, std::move(readable));
  }

  // The same for a card of the last reading of the table.
  CardRootFolder OpenRootOfLocked(const FoundCard &card, const std::optional<storage::HeldRootAt> &held,
                                  UniqueFd readable = UniqueFd()) {
    const FoundCard *found = &card;
    const MountRecord &mount = found->mount;
    if (held && SameText(held->mountPoint, card.entry.mountPoint)) {
      // A root that this very mount was checked for already needs no second look.
      if (HeldRootCheckedLocked(card, *held)) {
        return CardRootFolder{held->root.fd, held->root.device, true, found->entry.mount};
      }
      return CheckedRootLocked(*found, held->root.fd);
    }
    // The mount point opened for reading is the card's own (at the system root, the
    // mount point is the mount's target).
    if (readable) return CheckedRootLocked(*found, storage::MakeRootFolder(std::move(readable), true));
    UniqueFd fd;
    if (atSystemRoot_) {
      fd = UniqueFd(::open(mount.target.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!fd) NoteShortage(errno);
    } else {
      fd = std::move(devices_.Resolver().Open(mount.target).fd);
    }
    if (!fd) return {};
    return CheckedRootLocked(*found, storage::MakeRootFolder(std::move(fd), false));
  }

  // Whether the root that the card's reading holds was checked already to be the root of
  // this very mount (its mount point the card's).
  bool HeldRootCheckedLocked(const FoundCard &card, const storage::HeldRootAt &held) {
    return held.root.fd && *held.root.fd && held.root.checkedMount != 0 && held.root.checkedMount == card.entry.mount &&
           ChecksRootsLocked();
  }

  // The folder when it is the root folder of that very mount (where the table is the
  // kernel's), with the device it lies on.
  CardRootFolder CheckedRootLocked(const FoundCard &card, std::shared_ptr<const RootFolder> fd) {
    // statx writes the whole of status, what it does not report as 0.
    struct statx status;
    if (!fd || !*fd ||
        ::statx(fd->get(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MNT_ID, &status) != 0 ||
        !S_ISDIR(status.stx_mode)) {
      return {};
    }
    bool checked = ChecksRootsLocked();
    if (checked && status.stx_mnt_id != static_cast<std::uint64_t>(card.mount.id)) return {};
    return CardRootFolder{std::move(fd), ::makedev(status.stx_dev_major, status.stx_dev_minor), checked,
                          checked ? card.entry.mount : 0};
  }

  // The descriptor of the card's root that its reading holds, when that is open for
  // reading and was checked to be the root of this very mount; -1 otherwise.
  int HeldReadableRoot(const FoundCard &card, const std::optional<storage::HeldRootAt> &held) const {
    if (!held || !SameText(held->mountPoint, card.entry.mountPoint) || !held->root.fd || !*held->root.fd ||
        !held->root.fd->readable() || held->root.checkedMount == 0 || held->root.checkedMount != card.entry.mount) {
      return -1;
    }
    return held->root.fd->get();
  }

  bool ChecksRoots() override {
    std::lock_guard lock(mutex_);
    return ChecksRootsLocked();
  }

  std::optional<DWORD> VolumeSerial(const CardEntry &card) override {
    // A serial its device gave already (another mount of the device asked for it) is the
    // answer, and no root is needed for it.
    if (!platform::Explaining()) {
      std::lock_guard lock(mutex_);
      const FoundCard *found = FoundOf(card);
      if (found == nullptr) return std::nullopt;
      if (const std::optional<DWORD> *known = devices_.KnownSerial(found->mount)) return *known;
    }
    // The root the reading of the card holds open, asked for before this source's lock is
    // taken (see Describe): the card's file system can be asked through it.
    std::optional<storage::HeldRootAt> held = storage::HeldRootNamed(card.name);
    std::lock_guard lock(mutex_);
    const FoundCard *found = FoundOf(card);
    const bool explaining = platform::Explaining();
    SerialExplanation why;
    std::optional<DWORD> serial;
    if (found != nullptr) {
      serial = devices_.VolumeSerial(found->mount, explaining ? &why : nullptr, HeldReadableRoot(*found, held));
    }
    // The reasons are made only while a reader asks for them.
    if (explaining) {
      Explain([&](Explanation &record) {
        why.asked = true;
        why.serial = serial;
        record.cards[card.name].serial = std::move(why);
      });
    }
    return serial;
  }

  std::optional<CardDescription> Describe(const std::string &name) override {
    // The root the reading of the card holds open, asked for before this source's lock is
    // taken (the storage core asks this source under its own lock).
    std::optional<storage::HeldRootAt> held = storage::HeldRootNamed(name);
    std::lock_guard lock(mutex_);
    // The card as the last reading of the mount table holds it, the one its texts were
    // read from; the table is read again only for a card that reading does not hold. The
    // description is made where it is returned.
    std::optional<CardDescription> description;
    for (int attempt = 0; attempt < 2 && !description; ++attempt) {
      if (attempt == 1 || !read_) Read();
      if (const std::size_t *known = PlaceOf(name); known != nullptr) {
        const FoundCard &card = cards_[*known];
        const MountRecord &mount = card.mount;
        // What the device gives is made once for all its mounts, and each card's
        // description is made of a copy of it and the mount's own parts.
        if (mount.major == 0) {
          description.emplace();
          DescribeMountOnly(mount, *description);
        } else {
          auto [device, added] = describedDevices_.try_emplace(std::pair(mount.major, mount.minor));
          if (added) DescribeDevice(devices_, mount, HeldReadableRoot(card, held), device->second);
          description.emplace(mount, device->second);
        }
        // Asked of the card's root folder as the storage core opens it, never of a path
        // that could have been swapped since; the figures the card's reading asked of
        // that very folder, where it did.
        if (held && held->root.space && SameText(held->mountPoint, card.entry.mountPoint) &&
            HeldRootCheckedLocked(card, *held)) {
          description->space = held->root.space;
        } else if (CardRootFolder folder = OpenRootOfLocked(card, held); folder.fd) {
          bool same = held && held->root.fd == folder.fd && held->root.space;
          description->space = same ? held->root.space : StatvfsFreeSpace(folder.fd->get());
        }
      }
    }
    return description;
  }

  DriverAnswer DeviceRequest(const CardEntry &card, DWORD code, std::span<BYTE> out) override {
    if (code != IOCTL_DISK_GET_STORAGEID) return DriverAnswer{FALSE, ERROR_NOT_SUPPORTED, 0};
    std::shared_ptr<const std::vector<BYTE>> record;
    {
      std::lock_guard lock(mutex_);
      // The storage identification comes in two steps: a request too small for the record
      // learns its size, and the next one, with room for it, gets the record. That next
      // request is answered with the record measured, so size and record always agree
      // and the device is read once for both; any other request reads it afresh. The
      // record is the device's own, shared, never copied.
      std::optional<MeasuredRecord> measured = std::exchange(measured_, std::nullopt);
      if (measured && SameCard(measured->card, card) && out.size() >= measured->record->size()) {
        record = std::move(measured->record);
      } else {
        const FoundCard *found = FoundOf(card);
        const bool explaining = platform::Explaining();
        const bool device = found != nullptr && found->mount.major != 0;
        if (!explaining) {
          if (device) record = devices_.CachedRecord(found->mount.major, found->mount.minor);
        } else {
          // The reasons are made only while a reader asks for them.
          IdentityExplanation why;
          if (device) record = devices_.Record(found->mount.major, found->mount.minor, &why);
          Explain([&](Explanation &explained) {
            why.asked = true;
            explained.cards[card.name].identity = std::move(why);
          });
        }
        if (record && out.size() < record->size()) measured_ = MeasuredRecord{card, record};
      }
    }
    if (!record) return DriverAnswer{FALSE, ERROR_NOT_SUPPORTED, 0};
    return AnswerStorageIdRequest(*record, out);
  }

 private:
  // The cards of the mount table. The sysfs and udev facts that make a mount a card
  // belong to its device, and a device is replaced only by unplugging it, which takes
  // its mounts away: a mount table whose text is the same as at the last read (every
  // mount has an id of its own) has the same cards, and they are not looked up again.
  // The table is parsed one mount at a time into one list of verdicts, from which both
  // the cards and, while a reader asks, the reasons come. Only what can be a card is
  // kept when no reader asks: a pseudo or network file system costs its line, and a
  // device's facts are read once for all its mounts.
  void Read() {
    std::optional<std::string> text = mountInfo_.ReadText(devices_.Resolver());
    if (read_ && (text ? mountText_ && *text == *mountText_ : !mountText_)) return;
    read_ = true;
    devices_.ForgetMounted();
    describedDevices_.clear();
    ++generation_;
    mountText_ = text ? std::make_shared<const std::string>(std::move(*text)) : nullptr;
    const bool explaining = platform::Explaining();
    // The mounts the rules make cards, in their order, each with its place in the table
    // and whether a later mount on its folder hides it (as many as the last reading found
    // are made room for). Their records are made once the table is read, for the cards
    // that no mount hides.
    std::string_view table = mountText_ ? std::string_view(*mountText_) : std::string_view();
    // Room for as many cards as the last reading found, or as a table of short lines of
    // this size could hold, up to a block the heap gives without a mapping of its own.
    const std::size_t room = std::max(cards_.size(), std::min(table.size() / kShortLine, kRoomAtMost));
    std::vector<CardPlace> places;
    places.reserve(room);
    // The records of the cards whose texts are not the table's own (a line read by
    // KernelLine or libmount, every mount while a reader asks), kept for their views.
    std::vector<std::unique_ptr<const MountRecord>> records;
    auto keepRecord = [&](MountRecord &&mount, std::size_t at) {
      records.push_back(std::make_unique<const MountRecord>(std::move(mount)));
      places.push_back(CardPlace{ViewOf(*records.back()), at, false});
    };
    auto keep = [&](const MountView &mount, std::size_t at) {
      if (!mount.inText) return keepRecord(mount.Record(), at);
      places.push_back(CardPlace{mount, at, false});
    };
    // The last mount kept on each folder: every one while a reader asks, else the cards.
    std::unordered_map<std::string, OnTarget, TextHash, std::equal_to<>> lastOnTarget;
    // While a reader asks, the reasons, kept small: the lines themselves stay in the text.
    MountExplanations explained;
    if (explaining) explained.Start(mountText_);
    std::size_t index = 0;  // the mount's place in the table
    auto take = [&](MountRecord &&mount) {
      const std::size_t at = index++;
      // A later mount on the same folder hides the earlier one.
      auto earlier = lastOnTarget.find(mount.target);
      if (earlier != lastOnTarget.end()) {
        if (earlier->second.verdict) places[*earlier->second.verdict].hidden = true;
        if (explaining) explained.Hide(earlier->second.at, at, mount.source);
        lastOnTarget.erase(earlier);
      }
      const SysfsDevice *device = nullptr;
      MountTraits traits = TraitsOf(mount, device);
      bool card = IsCard(traits);
      if (explaining) explained.Add(ExplainPlacement(mount, traits, device));
      if (!card && !explaining) return;
      OnTarget kept{at, std::nullopt};
      if (card) {
        kept.verdict = places.size();
        keepRecord(std::move(mount), at);
        lastOnTarget[records.back()->target] = kept;
      } else {
        lastOnTarget[mount.target] = kept;
      }
    };
    // Where no reader asks, only the cards are kept, and the last card on each folder is
    // found by an index of the cards: a later mount on its folder hides it (and hides
    // again one that is hidden already, which changes nothing).
    TextIndex cardOnFolder;
    cardOnFolder.Clear(room);
    auto targetAt = [&places](std::size_t at) { return places[at].mount.target; };
    // The sizes of the cards' folders, modulo 64, one bit each: a folder of any other size
    // is no card's, found so without the index (most mounts of a table of many are).
    std::uint64_t cardFolderSizes = 0;
    auto sizeBit = [](std::string_view folder) { return std::uint64_t{1} << (folder.size() % 64); };
    auto hide = [&](std::string_view folder) {
      if ((cardFolderSizes & sizeBit(folder)) == 0) return;
      if (const std::size_t *card = cardOnFolder.Find(folder, targetAt)) places[*card].hidden = true;
    };
    auto takeCard = [&](const MountView &mount) {
      const std::size_t at = index++;
      if (!IsCardMount(mount)) {
        hide(mount.target);
        return;
      }
      cardFolderSizes |= sizeBit(mount.target);
      auto [card, added] = cardOnFolder.Emplace(mount.target, places.size(), targetAt);
      if (!added) {
        places[*card].hidden = true;
        *card = places.size();
      }
      keep(mount, at);
    };
    if (explaining) {
      ForEachMount(table, take);
    } else {
      // Only a line that may be a card is parsed; any other can still hide a card mounted
      // on its folder before it.
      auto passed = [&](const MountLine &line) {
        ++index;
        if (cardOnFolder.Empty()) return;
        if (line.target.find('\\') == std::string_view::npos) {
          hide(line.target);
        } else {
          hide(DecodedTarget(line.target));
        }
      };
      const char *const tableEnd = table.data() + table.size();
      DeviceVerdict lastDevice;
      ForEachMountViewOf(
          table, [&](const MountLine &line) { return MayBeCard(line, tableEnd, lastDevice); }, takeCard, passed);
    }
    // The cards that no later mount hides, in their order, each made and named in its
    // place in the list.
    std::vector<FoundCard> cards;
    cards.reserve(places.size());
    std::vector<std::size_t> listedAt;  // the place in the table of each card listed
    for (const CardPlace &place : places) {
      if (place.hidden) continue;
      if (explaining) listedAt.push_back(place.at);
      FoundCard &card = cards.emplace_back(place.mount);
      const MountRecord &mount = card.mount;
      BaseCardNameInto(card.entry.name, mount.target, mount.source);
      if (atSystemRoot_) {
        card.entry.mountPoint = mount.target;
      } else {
        card.entry.mountPoint = MountPointOf(mount.target);
      }
      card.entry.system = CarriesRunningSystem(mount.target);
      card.entry.mount = MountIdentity(mount);
    }
    // Names that are unique already stand as they are, found so as the cards are looked
    // up by name; only where two cards share one are they made unique.
    const NameOfCard nameAt{cards};
    byName_.Clear(cards.size());
    bool unique = true;
    for (std::size_t i = 0; i < cards.size() && unique; ++i) {
      unique = byName_.Emplace(cards[i].entry.name, i, nameAt).second;
    }
    if (!unique) {
      std::vector<std::string> bases;
      bases.reserve(cards.size());
      for (const FoundCard &card : cards) bases.push_back(card.entry.name);
      std::vector<std::string> names = UniqueCardNames(bases);
      byName_.Clear(cards.size());
      for (std::size_t i = 0; i < cards.size(); ++i) {
        cards[i].entry.name = std::move(names[i]);
        byName_.Emplace(cards[i].entry.name, i, nameAt);
      }
    }
    if (explaining) {
      for (std::size_t i = 0; i < cards.size(); ++i) explained.NameCard(listedAt[i], cards[i].entry.name);
      Explain([&](Explanation &record) { record.mounts = std::move(explained); });
    }
    cards_ = std::move(cards);
  }

  // The mount ids of the table are the kernel's own for this process, and the kernel
  // tells a folder's mount id (asked once).
  bool ChecksRootsLocked() {
    if (!mountInfo_.IsKernelTable()) return false;
    if (!mountIdsKnown_) {
      struct statx status {};
      mountIdsKnown_ = ::statx(AT_FDCWD, "/", 0, STATX_MNT_ID, &status) == 0 && (status.stx_mask & STATX_MNT_ID) != 0;
    }
    return *mountIdsKnown_;
  }

  // Whether a line of the mount table may be a card, judged from its device and folder
  // alone, as CardRuleOf would judge it: below a media folder, or on a block device that
  // is removable or on a card bus. A pseudo or network file system is judged after
  // parsing; it has no block device. The line's mount point lies in a text that ends at
  // textEnd. last holds the device that a line was last judged by, and its verdict: the
  // lines of a table of many mounts are often on one device (the bind mounts of its
  // folders), whose facts do not change during a reading.
  bool MayBeCard(const MountLine &line, const char *textEnd, DeviceVerdict &last) {
    if (MediaFolderOf(line.target)) return true;
    const char *const targetEnd = line.target.data() + line.target.size();
    if (!IsPlainMountPoint(line.target, static_cast<std::size_t>(textEnd - targetEnd))) return true;
    if (line.major == 0) return false;
    if (last.major == line.major && last.minor == line.minor) return last.mayBeCard;
    const std::optional<SysfsDevice> &placement = devices_.Placement(line.major, line.minor);
    const bool mayBeCard = placement && (placement->removable || placement->bus != Bus::kNone ||
                                         UdevBusOf(line.major, line.minor).has_value());
    last = DeviceVerdict{line.major, line.minor, mayBeCard};
    return mayBeCard;
  }

  // What the card rules look at; a device is looked up only for a mount that can be a
  // card, and device then points to its placement.
  MountTraits TraitsOf(const MountRecord &mount, const SysfsDevice *&device) {
    MountTraits traits{mount.target, mount.pseudo || mount.network};
    traits.network = mount.network;
    if (traits.pseudo || mount.major == 0) return traits;
    if (const std::optional<SysfsDevice> &placement = devices_.Placement(mount.major, mount.minor)) {
      device = &*placement;
      traits.blockDevice = true;
      traits.removable = placement->removable;
      traits.onCardBus = placement->bus != Bus::kNone || UdevBusOf(mount).has_value();
    }
    return traits;
  }

  // IsCard(TraitsOf(mount)), with the device looked up only when the rules come to it:
  // the rules judged before the device (a pseudo or network file system, a media
  // folder) do not wait for it, and the udev database is asked only of a disk that is
  // neither removable nor on a card bus by sysfs.
  bool IsCardMount(const MountView &mount) {
    MountTraits traits{mount.target, mount.pseudo || mount.network};
    traits.network = mount.network;
    MountRule rule = CardRuleOf(traits);
    if (rule != MountRule::kNoBlockDevice || mount.major == 0) return ListsCard(rule);
    const std::optional<SysfsDevice> &placement = devices_.Placement(mount.major, mount.minor);
    if (!placement) return ListsCard(rule);
    traits.blockDevice = true;
    traits.removable = placement->removable;
    traits.onCardBus = placement->bus != Bus::kNone;
    rule = CardRuleOf(traits);
    if (rule == MountRule::kNotRemovable && UdevBusOf(mount.major, mount.minor).has_value()) {
      traits.onCardBus = true;
      rule = CardRuleOf(traits);
    }
    return ListsCard(rule);
  }

  // The rule that decided, as IsCard and CarriesRunningSystem decide it: a mount of the
  // running system is reported with the system attribute, and the card list leaves such
  // a card out, whatever else it is.
  MountExplanation ExplainPlacement(const MountRecord &mount, const MountTraits &traits, const SysfsDevice *device) {
    MountExplanation why = Described(mount);
    why.rule = CardRuleOf(traits);
    if (device) why.disk = device->diskPath;
    std::optional<SystemFolder> system = RunningSystemFolder(mount.target);
    if (system && why.rule != MountRule::kPseudoFileSystem && why.rule != MountRule::kNetworkFileSystem) {
      why.rule = MountRule::kRunningSystem;
      why.folder = system->folder;
      why.below = system->below;
    } else if (why.rule == MountRule::kBelowMediaFolder) {
      why.folder = *MediaFolderOf(mount.target);
    } else if (why.rule == MountRule::kCardBus && device) {
      if (device->bus != Bus::kNone) {
        why.bus = BusName(device->bus);
        why.busFrom = device->diskPath;
      } else {
        why.bus = UdevBusOf(mount).value_or("");
        why.busFrom = UdevRecordPath(root_, mount.major, mount.minor);
      }
    }
    return why;
  }

  static MountExplanation Described(const MountRecord &mount) {
    MountExplanation why;
    why.source = mount.source;
    why.target = mount.target;
    why.fsType = mount.fsType;
    why.major = mount.major;
    why.minor = mount.minor;
    return why;
  }

  // The host path of a mount point, every link on it resolved inside the root, so that
  // the storage core, which opens it as it is, reaches the folder the system means. A
  // mount point that cannot be resolved has no folder: "" opens nothing.
  std::string MountPointOf(const std::string &target) {
    if (atSystemRoot_) return target;
    return devices_.Resolver().Resolve(target).value_or(std::string());
  }

  // What tells the mount behind a card: its id, which the kernel gives again once it is
  // freed, with the device, the folder of the device and the mount point, so that a card
  // mounted where another one was, and given its id, is another mount. A remount keeps
  // it: the options are not part of it. Each part is mixed into the ones before it, with
  // no text built of them.
  static std::uint64_t MountIdentity(const MountRecord &mount) {
    const std::uint64_t numbers = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(mount.id)) << 32) ^
                                  (static_cast<std::uint64_t>(mount.major) << 20) ^ mount.minor;
    std::uint64_t identity = MixBits(numbers);
    identity = MixText(identity, mount.root);
    identity = MixText(identity, mount.target);
    return identity | 1;
  }

  // The card bus that the udev database names for a mount's device, if any.
  std::optional<std::string> UdevBusOf(const MountRecord &mount) { return UdevBusOf(mount.major, mount.minor); }
  std::optional<std::string> UdevBusOf(unsigned major, unsigned minor) {
    std::optional<std::string> bus = PropertyOf(devices_.Udev(major, minor), "ID_BUS");
    if (bus == "usb" || bus == "mmc" || bus == "memstick") return bus;
    return std::nullopt;
  }

  static bool SameCard(const CardEntry &one, const CardEntry &other) {
    return SameText(one.name, other.name) && SameText(one.mountPoint, other.mountPoint);
  }

  // The card and its mount as last read, or null; the mount table is read again when the
  // card is not in it.
  const FoundCard *FoundOf(const CardEntry &card) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      // The index compared the names already.
      const std::size_t *known = PlaceOf(card.name);
      if (known != nullptr && SameText(cards_[*known].entry.mountPoint, card.mountPoint)) return &cards_[*known];
      if (attempt == 0) Read();
    }
    return nullptr;
  }

  // The place in cards_ of the card of that name, or null: the card found last, which the
  // questions of one card's reading ask for again and again, is looked at first (a name is
  // the card's alone in a reading, so a place that holds it is the one the index holds).
  const std::size_t *PlaceOf(std::string_view name) {
    if (lastFound_ < cards_.size() && SameText(cards_[lastFound_].entry.name, name)) return &lastFound_;
    // A reading of the cards in their order asks for the next one.
    if (lastFound_ + 1 < cards_.size() && SameText(cards_[lastFound_ + 1].entry.name, name)) {
      ++lastFound_;
      return &lastFound_;
    }
    const std::size_t *known = byName_.Find(name, NameOfCard{cards_});
    if (known != nullptr) lastFound_ = *known;
    return known;
  }

  std::string root_;
  // The root is the process's own: a path of its mount table is the one the kernel
  // resolves, with no second resolution.
  bool atSystemRoot_;
  std::optional<bool> mountIdsKnown_;  // the kernel reports mount ids by statx
  // Over everything below. Taken for each question about a card, and held while the
  // table or a device is read: a thread that finds it taken waits in the kernel.
  mutable ShortLock mutex_;
  MountInfoFile mountInfo_;
  std::vector<FoundCard> cards_;
  TextIndex byName_;                              // the position of each card in cards_, by its name
  std::size_t lastFound_ = 0;                     // the position in cards_ that PlaceOf found last
  bool read_ = false;                             // the mount table was read at least once
  std::uint64_t generation_ = 0;                  // counts the readings that found a new text
  std::shared_ptr<const std::string> mountText_;  // its text then; null when it was unreadable
  std::optional<MeasuredRecord> measured_;
  DeviceCache devices_;  // of the devices behind the mounts, for the enumeration under way
  // What each device gives a card's description, as devices_ answered it (forgotten with
  // its answers).
  std::map<std::pair<unsigned, unsigned>, CardDescription> describedDevices_;
};

}  // namespace

}  // namespace platform::linux_source

namespace platform {

std::unique_ptr<DescribingCardSource> MakeLinuxCardSource(std::string sysroot) {
  return std::make_unique<linux_source::LinuxCardSource>(std::move(sysroot));
}

}  // namespace platform
