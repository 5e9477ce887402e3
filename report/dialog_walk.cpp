#include "report/dialog_walk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "cardinfo/app_values.h"
#include "cardinfo/card_details.h"
#include "cardinfo/card_list.h"
#include "platform/base/text_index.h"
#include "platform/base/wide_text.h"
#include "platform/storage/card_source.h"
#include "platform/storage/name_space.h"
#include "platform/storage_api.h"
#include "platform/window/module_resources.h"
#include "platform/window/reading_order.h"
#include "platform/window/window_reading.h"
#include "resources/resource_ids.h"

namespace report {

namespace {

constexpr int kMaxRounds = 1024;
constexpr int kPlaceholderSize = 10;  // as the card list looks it up

// Reads a list entry's text into the room of text: an empty text for no entry.
void ReadEntryText(HWND list, std::size_t position, std::u16string &text) {
  text.clear();
  text.append(platform::window::EntryText(list, position).value_or(std::u16string_view()));
}

// A field's label: the caption that stands left of it on its line, as the window shows it
// to assistive technologies.
std::u16string LabelOf(const DLGTEMPLATE &form, int fieldId) {
  for (std::size_t at = 0; at < form.items.size(); ++at) {
    if (form.items[at].id != fieldId) continue;
    int caption = platform::window::CaptionIndexOf(form, at);
    return caption >= 0 ? std::u16string(form.items[caption].text) : std::u16string();
  }
  return {};
}

FieldLabels ReadLabels(const DLGTEMPLATE &form) {
  FieldLabels labels;
  labels.card = LabelOf(form, IDC_CARD_LIST);
  labels.capacity = LabelOf(form, IDC_CAPACITY);
  labels.free = LabelOf(form, IDC_FREE);
  labels.serial = LabelOf(form, IDC_VOLUME_SERIAL);
  labels.manufacturer = LabelOf(form, IDC_MANUFACTURER);
  labels.cardId = LabelOf(form, IDC_CARD_ID);
  return labels;
}

// The value fields of the dialog, in the order of CardFacts, looked up once: the dialog
// keeps its controls for as long as it stands.
constexpr int kFieldIds[] = {IDC_CAPACITY, IDC_FREE, IDC_VOLUME_SERIAL, IDC_MANUFACTURER, IDC_CARD_ID};

struct Fields {
  explicit Fields(HWND dialog) {
    for (std::size_t at = 0; at < std::size(kFieldIds); ++at) windows[at] = GetDlgItem(dialog, kFieldIds[at]);
  }
  HWND windows[std::size(kFieldIds)];
};

// Reads a field into the room of text. A field whose text was not set since before (a
// card's display that did not reach it) is emptied first, as a field its display does not
// reach stays empty; with no before, the field is read as it stands.
void ReadField(HWND field, const std::uint64_t *before, std::u16string &text) {
  std::optional<platform::window::WindowTextState> state;
  if (field != nullptr) state = platform::window::TextState(field);
  text.clear();
  if (!state) return;
  if (before != nullptr && state->setAt <= *before) {
    if (!state->text.empty()) SetWindowTextW(field, u"");
    return;
  }
  text.append(state->text);
}

// Reads the list entry and the five fields into the room of facts; before, when the card
// was shown anew, is the count of the window core's text settings before its display.
void ReadShownCard(const Fields &fields, HWND list, WPARAM position, const std::uint64_t *before, CardFacts &facts) {
  ReadEntryText(list, position, facts.card);
  ReadField(fields.windows[0], before, facts.capacity);
  ReadField(fields.windows[1], before, facts.free);
  ReadField(fields.windows[2], before, facts.serial);
  ReadField(fields.windows[3], before, facts.manufacturer);
  ReadField(fields.windows[4], before, facts.cardId);
}

// A card's root folder held open from its choice until its reading is printed: the
// storage core hands that same folder to the dialog's reading and to the questions asked
// after it (its typed facts), which take it instead of opening it again. It is opened
// as the card's volume opens it, with the card table read afresh where the mounts may
// have changed.
class HeldCardRoot {
 public:
  explicit HeldCardRoot(const std::string &card) {
    // The names a volume path cannot hold name no volume.
    const std::string_view name = card;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return;
    DWORD error = ERROR_SUCCESS;
    std::optional<platform::storage::CardRoot> root = platform::storage::OpenCardRoot(card, true, error);
    if (root) fd_ = std::move(root->fd);
  }

  bool Opened() const { return fd_ != nullptr; }

 private:
  std::shared_ptr<const platform::RootFolder> fd_;
};

// Whether two names are the same, their units compared as bytes.
bool SameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

// Whether name sorts after previous, unit by unit, past the units both start with alike.
bool SortsAfter(std::u16string_view name, std::u16string_view previous) {
  const std::size_t at = CommonStart(name, previous);
  if (at < name.size() && at < previous.size()) return name[at] > previous[at];
  return name.size() > previous.size();
}

// The cards of one enumeration by their names: the names stand one after the other in one
// text, found through one block of slots, with no block or copy of a name for each card.
// A name given twice keeps the mount it was first given with.
class MountedCards {
 public:
  void Clear(std::size_t expected) {
    names_.clear();
    cards_.clear();
    cards_.reserve(expected);
    expected_ = expected;
    indexed_ = false;
  }

  // A name that sorts after the one before it, unit by unit, is new without a look in the
  // index: the names of an enumeration in order are added with no index, which is made
  // when a name is first looked up, or comes out of that order.
  void Add(std::u16string_view name, std::uint64_t mount) {
    if (!indexed_ && !cards_.empty() && !SortsAfter(name, NameAt(cards_.size() - 1))) Index();
    const std::size_t start = names_.size();
    names_.append(name);
    cards_.push_back({start, name.size(), mount});
    if (indexed_ && !index_.Emplace(Key(name), cards_.size() - 1, KeyOf()).second) {
      cards_.pop_back();
      names_.resize(start);
    }
  }

  // The mount of the card of that name; null when no card has it.
  const std::uint64_t *Find(std::u16string_view name) const {
    if (!indexed_) Index();
    const std::size_t *at = index_.Find(Key(name), KeyOf());
    return at != nullptr ? &cards_[*at].mount : nullptr;
  }

  // The mount of the card at a position, in the enumeration's order.
  std::uint64_t MountAt(std::size_t at) const { return cards_[at].mount; }

  // How many names, and the name of each, in the enumeration's order.
  std::size_t Size() const { return cards_.size(); }
  std::u16string_view NameAt(std::size_t at) const {
    return std::u16string_view(names_).substr(cards_[at].start, cards_[at].length);
  }

 private:
  struct Card {
    std::size_t start;   // of its name in names_
    std::size_t length;  // of its name
    std::uint64_t mount;
  };

  // A name's units as the bytes the index hashes and compares.
  static std::string_view Key(std::u16string_view name) {
    return {reinterpret_cast<const char *>(name.data()), name.size() * sizeof(char16_t)};
  }
  // The key of the name at a position, as the index asks for it.
  struct KeyOfName {
    const MountedCards *cards;
    std::string_view operator()(std::size_t at) const { return Key(cards->NameAt(at)); }
  };
  KeyOfName KeyOf() const { return {this}; }

  // Every name held, each of them new, into the index.
  void Index() const {
    index_.Clear(std::max(expected_, cards_.size()));
    for (std::size_t at = 0; at < cards_.size(); ++at) index_.Emplace(Key(NameAt(at)), at, KeyOf());
    indexed_ = true;
  }

  std::u16string names_;
  std::vector<Card> cards_;
  std::size_t expected_ = 0;
  mutable platform::TextIndex index_;
  mutable bool indexed_ = false;  // index_ holds every name
};

// The names of a list of cards, in its order: they stand one after the other in one block,
// with no block for each name, and a list moved keeps its block where it is, so that the
// views of its names stand.
class CardNames {
 public:
  void Reserve(std::size_t count) { spans_.reserve(count); }

  void Add(std::u16string_view name) {
    spans_.push_back({names_.size(), name.size()});
    names_.insert(names_.end(), name.begin(), name.end());
  }

  // Takes the name at a position out of the list; those after it move up.
  void Erase(std::size_t at) { spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(at)); }

  // Takes out every name that drop takes.
  template <typename Drop>
  void EraseIf(Drop &&drop) {
    std::erase_if(spans_, [&](const Span &span) { return drop(NameOf(span)); });
  }

  std::size_t Size() const { return spans_.size(); }
  bool Empty() const { return spans_.empty(); }
  std::u16string_view At(std::size_t at) const { return NameOf(spans_[at]); }

 private:
  struct Span {
    std::size_t start;   // of the name in names_
    std::size_t length;  // of the name
  };

  std::u16string_view NameOf(const Span &span) const { return {names_.data() + span.start, span.length}; }

  std::vector<char16_t> names_;
  std::vector<Span> spans_;
};

// The dialog's card list and the cards mounted now, as the walk goes through them. The
// list is read once into the walk's own order, and the card to read is put into the list
// alone, at position 0, so that the dialog's 8-bit positions reach every card however many
// there are, and no card costs a shift of the others.
class CardWalk {
 public:
  CardWalk(HWND dialog, const std::u16string &placeholder)
      : dialog_(dialog),
        list_(GetDlgItem(dialog, IDC_CARD_LIST)),
        fields_(dialog),
        placeholder_(placeholder),
        source_(platform::CurrentCardSource()) {}

  const Fields &CardFields() const { return fields_; }

  // Takes the list that the dialog's preparation built when it names exactly the cards
  // mounted now (with the placeholder where their count wrapped) and no mount changed
  // since the preparation last looked: the card it showed then stands as shown.
  bool TakePrepared() {
    std::optional<std::uint64_t> prepared = source_.MountGeneration();
    Enumerate();
    if (!prepared || generation_ != prepared) return false;
    CardNames entries = Entries();
    if (!DropPlaceholder(entries, mounted_.Size() % 256 == 0) || entries.Size() != mounted_.Size()) return false;
    std::vector<std::uint64_t> mounts;
    mounts.reserve(entries.Size());
    for (std::size_t at = 0; at < entries.Size(); ++at) {
      // An entry where the enumeration gave the same name is that card.
      std::u16string_view entry = entries.At(at);
      if (SameName(entry, mounted_.NameAt(at))) {
        mounts.push_back(mounted_.MountAt(at));
        continue;
      }
      const std::uint64_t *mount = mounted_.Find(entry);
      if (mount == nullptr) return false;
      mounts.push_back(*mount);
    }
    Take(std::move(entries));
    // Every card to read was found among the cards mounted now, each at its position.
    if (pending_.Size() == mounts.size()) {
      pendingMounts_ = std::move(mounts);
      mountsAt_ = enumerations_;
    }
    return !pending_.Empty();
  }

  // Builds the list anew as a selection change builds it, and keeps the cards not yet
  // read that are mounted now.
  void Rebuild() {
    bool wrapped = FillCardList(dialog_) == 0;
    Enumerate();
    CardNames entries = Entries();
    DropPlaceholder(entries, wrapped);
    Take(std::move(entries));
  }

  // The next card to read, passing over those that are no longer mounted; nothing when
  // every card is read. The mount that holds it, as last enumerated, is MountOfNext().
  const std::u16string *Next() {
    for (; next_ < pending_.Size(); ++next_) {
      // Found already where the list was checked against this very enumeration.
      const bool found = mountsAt_ == enumerations_ && next_ < pendingMounts_.size();
      const std::uint64_t *mount = found ? &pendingMounts_[next_] : mounted_.Find(pending_.At(next_));
      if (mount == nullptr) continue;
      nextMount_ = *mount;
      chosen_.clear();
      chosen_.append(pending_.At(next_));
      return &chosen_;
    }
    return nullptr;
  }

  // Whether the source tells the generation of its mounts.
  bool Vouches() const { return generation_.has_value(); }

  // Whether the card Next() gave is mounted now, after a fresh enumeration.
  bool StillMounted(const std::u16string &card) {
    Enumerate();
    const std::uint64_t *mount = mounted_.Find(card);
    if (mount == nullptr) return false;
    nextMount_ = *mount;
    return true;
  }

  // The mount that holds the card Next() gave, as last enumerated.
  std::uint64_t MountOfNext() const { return nextMount_; }

  // Shows the card's details, the card alone in the list. A field its display does not
  // reach stays empty: the fields are read with what SettingsBeforeShow() tells, and one
  // not set by the display is emptied then.
  void Show(const std::u16string &card) {
    SendMessageW(list_, CB_RESETCONTENT, 0, 0);
    SendMessageW(list_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(card.c_str()));
    beforeShow_ = platform::window::TextSettings();
    ShowCardDetails(0, dialog_);
  }

  // The count of the window core's text settings before the last Show().
  const std::uint64_t &SettingsBeforeShow() const { return beforeShow_; }

  // Whether the reading of a card, held by mount when it was chosen, stands. It does
  // when it was read through the root folder that the source checked to be that very
  // mount's (then nothing another mount holds can be in it, and the mounts need not be
  // asked), while the mounts are unchanged, while that mount still holds the card (other
  // mounts may come and go), and when the card went during its reading (it was listed
  // when it was chosen; opened tells that its volume opened then: a volume that a
  // checking source would not open had left it before its turn). A source that tells no
  // mounts and no generations gives nothing to doubt it by. When the mounts changed,
  // the cards mounted now are learnt, and a card that came makes the list be built anew
  // after this one.
  // name is the card's name as bytes.
  bool Stands(const std::u16string &card, const std::string &name, std::uint64_t mount, bool opened) {
    if (ReadThroughItsMount(name, mount)) return true;
    std::optional<std::uint64_t> now = source_.MountGenerationNow();
    if (now && now == generation_) return true;
    Enumerate();
    const std::uint64_t *mounted = mounted_.Find(card);
    if (mounted == nullptr) return opened || !source_.ChecksRoots();
    if (mount != 0) return *mounted == mount;
    return !generation_.has_value();
  }

  // Whether cards came since the mounts were last looked at, after the last card to
  // read: the mounts are asked once more, so that a card mounted during the walk is read
  // too. A source that tells no generations was asked before each card.
  bool CameSince() {
    if (!generation_) return false;
    std::optional<std::uint64_t> now = source_.MountGenerationNow();
    if (now && now == generation_) return false;
    Enumerate();
    NoteRead();
    for (std::size_t at = 0; at < mounted_.Size(); ++at) {
      if (read_.count(mounted_.NameAt(at)) == 0) return true;
    }
    return false;
  }

  // Marks the card Next() gave read; true when the cards learnt since the last card hold
  // one that is neither read nor still to read.
  bool Done() {
    readAt_.push_back(next_);
    ++next_;
    if (!std::exchange(learnt_, false)) return false;
    NoteRead();
    if (waiting_.empty()) {
      for (std::size_t at = 0; at < pending_.Size(); ++at) waiting_.insert(pending_.At(at));
    }
    for (std::size_t at = 0; at < mounted_.Size(); ++at) {
      std::u16string_view name = mounted_.NameAt(at);
      if (read_.count(name) == 0 && waiting_.count(name) == 0) return true;
    }
    return false;
  }

 private:
  // The listed cards mounted now (those without the system attribute, under the names the
  // enumeration gives them), in one enumeration.
  void Enumerate() {
    std::vector<platform::CardEntry> cards = source_.Cards();
    mounted_.Clear(cards.size());
    char16_t name[MAX_PATH];
    for (const platform::CardEntry &card : cards) {
      if (card.system) continue;
      std::size_t length = platform::storage::EnumeratedNameIn(card, name);
      if (length != 0) mounted_.Add(std::u16string_view(name, length), card.mount);
    }
    generation_ = source_.MountGeneration();
    learnt_ = true;
    ++enumerations_;
  }

  // Whether the card was read through the root folder that the source checked to be the
  // root of mount, the one that held it in the enumeration the walk goes by, with the
  // source's mounts as they were then.
  bool ReadThroughItsMount(const std::string &name, std::uint64_t mount) const {
    if (mount == 0 || !generation_ || source_.MountGeneration() != generation_) return false;
    std::optional<platform::storage::HeldRootAt> held = platform::storage::HeldRootNamed(name);
    return held && held->root.checkedMount == mount;
  }

  CardNames Entries() const {
    CardNames entries;
    std::optional<platform::window::EntryTexts> listed = platform::window::EntriesOf(list_);
    if (!listed) return entries;
    entries.Reserve(listed->Size());
    for (std::size_t position = 0; position < listed->Size(); ++position) entries.Add(listed->At(position));
    return entries;
  }

  // Takes the placeholder out of the entries where the count tells it is there (once,
  // however a card's name coincides with it); false when it is not there.
  bool DropPlaceholder(CardNames &entries, bool there) const {
    if (!there) return true;
    for (std::size_t at = 0; at < entries.Size(); ++at) {
      if (entries.At(at) != placeholder_) continue;
      entries.Erase(at);
      return true;
    }
    return false;
  }

  // The cards read go into read_ only when it is asked.
  void NoteRead() {
    for (std::size_t at : readAt_) read_.insert(pending_.At(at));
    readAt_.clear();
  }

  // The names read so far stay where they are: the lists taken before are kept.
  void Take(CardNames entries) {
    NoteRead();
    if (!read_.empty()) entries.EraseIf([&](std::u16string_view entry) { return read_.count(entry) != 0; });
    if (!pending_.Empty()) taken_.push_back(std::move(pending_));
    pending_ = std::move(entries);
    pendingMounts_.clear();
    waiting_.clear();
    next_ = 0;
    learnt_ = false;
  }

  HWND dialog_;
  HWND list_;
  Fields fields_;
  std::uint64_t beforeShow_ = 0;  // the window core's text settings before the last card's display
  std::u16string placeholder_;
  platform::CardSource &source_;
  MountedCards mounted_;                     // by name: the mount that holds each
  std::optional<std::uint64_t> generation_;  // of the mounts behind mounted_
  CardNames pending_;                        // the cards to read, in the list's order
  std::vector<CardNames> taken_;             // the lists pending_ held before
  std::u16string chosen_;                    // the name of the card Next() gave
  // The mount of each card of pending_, as the enumeration mountsAt_ found them.
  std::vector<std::uint64_t> pendingMounts_;
  std::size_t enumerations_ = 0;  // of the mounts, so far
  std::size_t mountsAt_ = 0;
  // The names in pending_, which holds them; made when first asked after a list is taken.
  std::unordered_set<std::u16string_view> waiting_;
  std::size_t next_ = 0;                          // the next of pending_ to read
  std::uint64_t nextMount_ = 0;                   // the mount that holds it, as last enumerated
  std::unordered_set<std::u16string_view> read_;  // the names read, held by pending_ and taken_
  std::vector<std::size_t> readAt_;               // the positions in pending_ of the cards read since read_ was asked
  bool learnt_ = false;                           // mounted_ was enumerated since the last card was done
};

}  // namespace

DialogReading ReadDialog(const MainDialog &main, KeepCards keep, const BeforeChoice &beforeChoice,
                         const CardRead &cardRead) {
  HWND dialog = main.window;
  DialogReading reading;
  reading.labels = ReadLabels(*main.form);
  HWND list = GetDlgItem(dialog, IDC_CARD_LIST);
  WCHAR none[kPlaceholderSize] = {};
  LoadStringW(AppInstance, static_cast<UINT>(IDS_NONE_EN + UseGerman), none, kPlaceholderSize);
  CardWalk walk(dialog, none);

  // The list that the preparation built stands, with the card it showed, when it names
  // the cards mounted now; else it is built anew and every card is read by the walk.
  bool firstShown = walk.TakePrepared();
  if (!firstShown) walk.Rebuild();

  // Each round reads one card. A card whose mount changed while it was read is read
  // again; a card that came makes the list be built anew. The bound ends a walk whose
  // cards never settle; mounts that change around the cards cost no round.
  std::size_t rounds = 0;
  std::size_t limit =
      4 * static_cast<std::size_t>(std::max<LRESULT>(SendMessageW(list, CB_GETCOUNT, 0, 0), 0)) + kMaxRounds;
  auto next = [&walk]() {
    const std::u16string *card = walk.Next();
    if (card == nullptr && walk.CameSince()) {
      walk.Rebuild();
      card = walk.Next();
    }
    return card;
  };
  CardFacts facts;  // the room each card is read into
  std::size_t read = 0;
  for (const std::u16string *chosen = next(); chosen != nullptr && rounds < limit; ++rounds, chosen = next()) {
    // The walk's own copy of the card's name: it changes only when the next card is
    // asked for, after this one is done.
    const std::u16string &card = *chosen;
    std::string name = platform::storage::NameToBytes(card);
    std::optional<HeldCardRoot> root;
    if (!firstShown) {
      if (beforeChoice) beforeChoice(card);
      // A source that cannot tell whether its mounts changed is asked for its cards before
      // each one is chosen, as a user's choice would ask.
      if (!walk.Vouches() && !walk.StillMounted(card)) continue;
      root.emplace(name);
      walk.Show(card);
    }
    const bool shownNow = !firstShown;
    firstShown = false;
    std::uint64_t mount = walk.MountOfNext();
    ReadShownCard(walk.CardFields(), list, 0, shownNow ? &walk.SettingsBeforeShow() : nullptr, facts);
    if (!walk.Stands(card, name, mount, !root || root->Opened())) continue;
    ++read;
    if (keep == KeepCards::kYes) reading.cards.push_back(facts);
    if (cardRead) cardRead(reading.labels, facts);
    root.reset();
    if (walk.Done()) walk.Rebuild();
  }
  if (read == 0) reading.placeholder = none;
  return reading;
}

DialogReading ReadDialog(const MainDialog &dialog, const BeforeChoice &beforeChoice, const CardRead &cardRead) {
  return ReadDialog(dialog, KeepCards::kYes, beforeChoice, cardRead);
}

}  // namespace report
