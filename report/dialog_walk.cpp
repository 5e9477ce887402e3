#include "report/dialog_walk.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>

#include "cardinfo/app_values.h"
#include "cardinfo/card_details.h"
#include "cardinfo/card_list.h"
#include "platform/storage/card_source.h"
#include "platform/storage_api.h"
#include "platform/window/module_resources.h"
#include "platform/window/reading_order.h"
#include "resources/resource_ids.h"

namespace report {

namespace {

constexpr int kShortTextSize = 64;
constexpr int kMaxRounds = 1024;
constexpr int kPlaceholderSize = 10;  // as the card list looks it up

std::u16string WindowText(HWND window) {
  if (window == nullptr) return {};
  LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::u16string text(static_cast<std::size_t>(std::max<LRESULT>(length + 1, kShortTextSize)), u'\0');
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

// The number of cards an enumeration gives that the card list takes (those without the
// system attribute), counted in full: the list's own count wraps at 256.
std::size_t CountListedCards() {
  WIN32_FIND_DATAW card{};
  HANDLE enumeration = FindFirstFlashCard(&card);
  if (enumeration == INVALID_HANDLE_VALUE) return 0;
  std::size_t count = 0;
  do {
    if ((card.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) == 0) ++count;
  } while (FindNextFlashCard(enumeration, &card) != 0);
  FindClose(enumeration);
  return count;
}

// The card list as the walk uses it: only the cards not yet read stay in it, the next
// one to read always at position 0, so that the dialog's 8-bit positions reach every
// card however many there are.
class CardWalk {
 public:
  CardWalk(HWND dialog, const std::u16string &placeholder)
      : dialog_(dialog), list_(GetDlgItem(dialog, IDC_CARD_LIST)), placeholder_(placeholder) {}

  std::optional<std::uint64_t> generation;  // of the mounts the list was built from, when known

  // Builds the list anew as a selection change does (one enumeration), and keeps in it
  // the cards not yet read.
  void Rebuild(const std::vector<CardFacts> &read) {
    bool placeholder = FillCardList(dialog_) == 0;
    generation = platform::CurrentCardSource().MountGeneration();
    Keep(placeholder, read);
  }

  // Takes the list as it stands: it holds the placeholder or not, as its count told.
  void Keep(bool placeholder, const std::vector<CardFacts> &read) {
    std::multiset<std::u16string> drop;
    if (placeholder) drop.insert(placeholder_);
    for (const CardFacts &card : read) drop.insert(card.card);
    for (LRESULT position = Count() - 1; position >= 0; --position) {
      auto dropped = drop.find(EntryText(list_, static_cast<WPARAM>(position)));
      if (dropped == drop.end()) continue;
      // The placeholder and each card read go once, however their texts coincide.
      drop.erase(dropped);
      SendMessageW(list_, CB_DELETESTRING, static_cast<WPARAM>(position), 0);
    }
  }

  LRESULT Count() const { return SendMessageW(list_, CB_GETCOUNT, 0, 0); }
  std::u16string Next() const { return EntryText(list_, 0); }
  void Done() const { SendMessageW(list_, CB_DELETESTRING, 0, 0); }

  // Shows the next card's details with fields emptied first, so that a field its display
  // does not reach stays empty.
  void Show() const {
    EmptyFields(dialog_);
    ShowCardDetails(0, dialog_);
  }

 private:
  HWND dialog_;
  HWND list_;
  std::u16string placeholder_;
};

}  // namespace

DialogReading ReadDialog(const MainDialog &main, const BeforeChoice &beforeChoice, const CardRead &cardRead) {
  HWND dialog = main.window;
  DialogReading reading;
  reading.labels = ReadLabels(*main.form);
  HWND list = GetDlgItem(dialog, IDC_CARD_LIST);
  WCHAR none[kPlaceholderSize] = {};
  LoadStringW(AppInstance, static_cast<UINT>(IDS_NONE_EN + UseGerman), none, kPlaceholderSize);
  platform::CardSource &source = platform::CurrentCardSource();
  CardWalk walk(dialog, none);

  // The list that the preparation built, and the card it showed at position 0, stand
  // while the mounts are still those they were read from. The count of the cards, not
  // any entry's text, tells whether the list holds the placeholder.
  std::optional<std::uint64_t> prepared = source.MountGeneration();
  auto count = static_cast<LRESULT>(CountListedCards());
  bool firstShown = false;
  if (prepared && source.MountGeneration() == prepared && (walk.Count() == count || walk.Count() == count + 1)) {
    walk.generation = prepared;
    firstShown = walk.Count() == count && count > 0;
    walk.Keep(walk.Count() == count + 1, reading.cards);
  } else {
    walk.Rebuild(reading.cards);
  }

  // Each round reads the card at position 0. When the source tells the mounts changed
  // while a card was read, the list is built anew and the card read again if it is still
  // there; a source that cannot tell gets the list built anew before every card, as a
  // user's choice would. The bound ends a list that never settles.
  std::size_t rounds = 4 * static_cast<std::size_t>(std::max<LRESULT>(walk.Count(), 0)) + kMaxRounds;
  for (std::size_t round = 0; round < rounds && walk.Count() > 0; ++round) {
    if (!firstShown) {
      if (beforeChoice) beforeChoice(walk.Next());
      if (!walk.generation) {
        walk.Rebuild(reading.cards);
        if (walk.Count() <= 0) break;
      }
      walk.Show();
    }
    firstShown = false;
    CardFacts facts = ReadShownCard(dialog, list, 0);
    if (walk.generation && source.MountGenerationNow() != walk.generation) {
      walk.Rebuild(reading.cards);
      continue;
    }
    reading.cards.push_back(std::move(facts));
    if (cardRead) cardRead(reading.labels, reading.cards.back());
    walk.Done();
  }
  if (reading.cards.empty()) reading.placeholder = none;
  return reading;
}

}  // namespace report
