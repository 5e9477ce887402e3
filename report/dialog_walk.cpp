#include "report/dialog_walk.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "cardinfo/app_values.h"
#include "cardinfo/card_details.h"
#include "cardinfo/card_list.h"
#include "platform/storage/card_source.h"
#include "platform/storage/name_space.h"
#include "platform/storage_api.h"
#include "platform/window/module_resources.h"
#include "platform/window/reading_order.h"
#include "resources/resource_ids.h"

namespace report {

namespace {

constexpr int kMaxRounds = 1024;
constexpr int kPlaceholderSize = 10;  // as the card list looks it up

std::u16string WindowText(HWND window) {
  if (window == nullptr) return {};
  LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  // Room for the text the window tells, and no more: the facts are kept for every card.
  std::u16string text(static_cast<std::size_t>(std::max<LRESULT>(length, 0) + 1), u'\0');
  int copied = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::clamp(copied, 0, static_cast<int>(text.size()) - 1)));
  return text;
}

std::u16string EntryText(HWND list, WPARAM position) {
  LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, position, 0);
  if (length < 0) length = static_cast<LRESULT>(MAX_PATH);
  // The entry text message takes no size: the buffer must hold the whole entry.
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  LRESULT copied = SendMessageW(list, CB_GETLBTEXT, position, reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(std::clamp<LRESULT>(copied, 0, length)));
  return text;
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

CardFacts ReadShownCard(HWND dialog, HWND list, WPARAM position) {
  CardFacts facts;
  facts.card = EntryText(list, position);
  facts.capacity = WindowText(GetDlgItem(dialog, IDC_CAPACITY));
  facts.free = WindowText(GetDlgItem(dialog, IDC_FREE));
  facts.serial = WindowText(GetDlgItem(dialog, IDC_VOLUME_SERIAL));
  facts.manufacturer = WindowText(GetDlgItem(dialog, IDC_MANUFACTURER));
  facts.cardId = WindowText(GetDlgItem(dialog, IDC_CARD_ID));
  return facts;
}

void EmptyFields(HWND dialog) {
  for (int id : {IDC_CAPACITY, IDC_FREE, IDC_VOLUME_SERIAL, IDC_MANUFACTURER, IDC_CARD_ID}) {
    SetWindowTextW(GetDlgItem(dialog, id), u"");
  }
}

// A card's volume held open from its choice until its reading is printed: the root folder
// its reading opens stays open for the questions asked after it (its typed facts), which
// take that very folder instead of opening it again.
class HeldVolume {
 public:
  // path is the room its name is built in, kept by the caller for every card.
  HeldVolume(const std::u16string &card, std::u16string &path) {
    path.assign(u"\\").append(card).append(u"\\Vol:");
    handle_ = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  HeldVolume(const HeldVolume &) = delete;
  HeldVolume &operator=(const HeldVolume &) = delete;
  ~HeldVolume() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  bool Opened() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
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
        placeholder_(placeholder),
        source_(platform::CurrentCardSource()) {}

  // Takes the list that the dialog's preparation built when it names exactly the cards
  // mounted now (with the placeholder where their count wrapped) and no mount changed
  // since the preparation last looked: the card it showed then stands as shown.
  bool TakePrepared() {
    std::optional<std::uint64_t> prepared = source_.MountGeneration();
    Enumerate();
    if (!prepared || generation_ != prepared) return false;
    std::vector<std::u16string> entries = Entries();
    if (!DropPlaceholder(entries, mounted_.size() % 256 == 0) || entries.size() != mounted_.size()) return false;
    for (const std::u16string &entry : entries) {
      if (mounted_.count(entry) == 0) return false;
    }
    Take(std::move(entries));
    return !pending_.empty();
  }

  // Builds the list anew as a selection change builds it, and keeps the cards not yet
  // read that are mounted now.
  void Rebuild() {
    bool wrapped = FillCardList(dialog_) == 0;
    Enumerate();
    std::vector<std::u16string> entries = Entries();
    DropPlaceholder(entries, wrapped);
    Take(std::move(entries));
  }

  // The next card to read, passing over those that are no longer mounted; nothing when
  // every card is read.
  const std::u16string *Next() {
    while (next_ < pending_.size() && mounted_.count(pending_[next_]) == 0) ++next_;
    return next_ < pending_.size() ? &pending_[next_] : nullptr;
  }

  // Whether the source tells the generation of its mounts.
  bool Vouches() const { return generation_.has_value(); }

  // Whether the card is mounted now, after a fresh enumeration.
  bool StillMounted(const std::u16string &card) {
    Enumerate();
    return mounted_.count(card) != 0;
  }

  // The mount that holds the card, as last enumerated.
  std::uint64_t MountOf(const std::u16string &card) const {
    auto mounted = mounted_.find(card);
    return mounted != mounted_.end() ? mounted->second : 0;
  }

  // Shows the card's details, the card alone in the list and the fields emptied first, so
  // that a field its display does not reach stays empty.
  void Show(const std::u16string &card) const {
    SendMessageW(list_, CB_RESETCONTENT, 0, 0);
    SendMessageW(list_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(card.c_str()));
    EmptyFields(dialog_);
    ShowCardDetails(0, dialog_);
  }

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
  bool Stands(const std::u16string &card, std::uint64_t mount, bool opened) {
    if (ReadThroughItsMount(card, mount)) return true;
    std::optional<std::uint64_t> now = source_.MountGenerationNow();
    if (now && now == generation_) return true;
    Enumerate();
    auto mounted = mounted_.find(card);
    if (mounted == mounted_.end()) return opened || !source_.ChecksRoots();
    if (mount != 0) return mounted->second == mount;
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
    for (const auto &[name, mount] : mounted_) {
      if (read_.count(name) == 0) return true;
    }
    return false;
  }

  // Marks the card read; true when the cards learnt since the last card hold one that is
  // neither read nor still to read.
  bool Done(const std::u16string &card) {
    read_.insert(card);
    ++next_;
    if (!std::exchange(learnt_, false)) return false;
    for (const auto &[name, mount] : mounted_) {
      if (read_.count(name) == 0 && waiting_.count(name) == 0) return true;
    }
    return false;
  }

 private:
  // The listed cards mounted now (those without the system attribute, under the names the
  // enumeration gives them), in one enumeration.
  void Enumerate() {
    mounted_.clear();
    for (const platform::CardEntry &card : source_.Cards()) {
      if (card.system) continue;
      std::u16string name = platform::storage::EnumeratedName(card);
      if (!name.empty()) mounted_.emplace(std::move(name), card.mount);
    }
    generation_ = source_.MountGeneration();
    learnt_ = true;
  }

  // Whether the card was read through the root folder that the source checked to be the
  // root of mount, the one that held it in the enumeration the walk goes by, with the
  // source's mounts as they were then.
  bool ReadThroughItsMount(const std::u16string &card, std::uint64_t mount) const {
    if (mount == 0 || !generation_ || source_.MountGeneration() != generation_) return false;
    std::optional<platform::storage::HeldRootAt> held =
        platform::storage::HeldRootNamed(platform::storage::NameToBytes(card));
    return held && held->root.checkedMount == mount;
  }

  std::vector<std::u16string> Entries() const {
    std::vector<std::u16string> entries;
    LRESULT count = SendMessageW(list_, CB_GETCOUNT, 0, 0);
    for (LRESULT position = 0; position < count; ++position) {
      entries.push_back(EntryText(list_, static_cast<WPARAM>(position)));
    }
    return entries;
  }

  // Takes the placeholder out of the entries where the count tells it is there (once,
  // however a card's name coincides with it); false when it is not there.
  bool DropPlaceholder(std::vector<std::u16string> &entries, bool there) const {
    if (!there) return true;
    auto placeholder = std::find(entries.begin(), entries.end(), placeholder_);
    if (placeholder == entries.end()) return false;
    entries.erase(placeholder);
    return true;
  }

  void Take(std::vector<std::u16string> entries) {
    std::erase_if(entries, [&](const std::u16string &entry) { return read_.count(entry) != 0; });
    pending_ = std::move(entries);
    waiting_ = std::unordered_set<std::u16string_view>(pending_.begin(), pending_.end());
    next_ = 0;
    learnt_ = false;
  }

  HWND dialog_;
  HWND list_;
  std::u16string placeholder_;
  platform::CardSource &source_;
  std::unordered_map<std::u16string, std::uint64_t> mounted_;  // name: the mount that holds it
  std::optional<std::uint64_t> generation_;                    // of the mounts behind mounted_
  std::vector<std::u16string> pending_;                        // the cards to read, in the list's order
  std::unordered_set<std::u16string_view> waiting_;            // the names in pending_, which holds them
  std::size_t next_ = 0;                                       // the next of pending_ to read
  std::unordered_set<std::u16string> read_;
  bool learnt_ = false;  // mounted_ was enumerated since the last card was done
};

}  // namespace

DialogReading ReadDialog(const MainDialog &main, const BeforeChoice &beforeChoice, const CardRead &cardRead) {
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
  std::u16string volumePath;
  for (const std::u16string *chosen = next(); chosen != nullptr && rounds < limit; ++rounds, chosen = next()) {
    // The walk's own entry: its list of cards to read changes only when it is rebuilt,
    // after the card is done.
    const std::u16string &card = *chosen;
    std::optional<HeldVolume> volume;
    if (!firstShown) {
      if (beforeChoice) beforeChoice(card);
      // A source that cannot tell whether its mounts changed is asked for its cards before
      // each one is chosen, as a user's choice would ask.
      if (!walk.Vouches() && !walk.StillMounted(card)) continue;
      volume.emplace(card, volumePath);
      walk.Show(card);
    }
    firstShown = false;
    std::uint64_t mount = walk.MountOf(card);
    CardFacts facts = ReadShownCard(dialog, list, 0);
    if (!walk.Stands(card, mount, !volume || volume->Opened())) continue;
    reading.cards.push_back(std::move(facts));
    if (cardRead) cardRead(reading.labels, reading.cards.back());
    volume.reset();
    if (walk.Done(card)) walk.Rebuild();
  }
  if (reading.cards.empty()) reading.placeholder = none;
  return reading;
}

}  // namespace report
