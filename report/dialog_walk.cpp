#include "report/dialog_walk.h"

#include <algorithm>

#include "cardinfo/app_values.h"
#include "cardinfo/card_list.h"
#include "platform/window/module_resources.h"
#include "resources/resource_ids.h"

namespace report {

namespace {

constexpr WPARAM kCardListSelectionChange = MAKEWPARAM(static_cast<WORD>(IDC_CARD_LIST), CBN_SELCHANGE);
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

const DialogItem *ItemWithId(const DLGTEMPLATE &form, int id) {
  for (const DialogItem &item : form.items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

// A field's label: a static without an id of its own that stands on the field's first
// text line (its vertical middle within it) and left of the field; the nearest one wins.
// The card list's first line is as high as a value field.
std::u16string LabelOf(const DLGTEMPLATE &form, int fieldId, int lineHeight) {
  const DialogItem *field = ItemWithId(form, fieldId);
  if (field == nullptr) return {};
  const DialogItem *best = nullptr;
  for (const DialogItem &item : form.items) {
    if (item.id != IDC_STATIC || item.itemClass != DialogItemClass::kStatic) continue;
    if (item.text == nullptr || item.text[0] == 0) continue;
    int middle = item.y + item.cy / 2;
    if (middle < field->y || middle > field->y + lineHeight || item.x + item.cx > field->x) continue;
    if (best == nullptr || item.x + item.cx > best->x + best->cx) best = &item;
  }
  return best != nullptr ? std::u16string(best->text) : std::u16string();
}

FieldLabels ReadLabels(const DLGTEMPLATE &form) {
  const DialogItem *line = ItemWithId(form, IDC_CAPACITY);
  int lineHeight = line != nullptr ? line->cy : 0;
  FieldLabels labels;
  labels.card = LabelOf(form, IDC_CARD_LIST, lineHeight);
  labels.capacity = LabelOf(form, IDC_CAPACITY, lineHeight);
  labels.free = LabelOf(form, IDC_FREE, lineHeight);
  labels.serial = LabelOf(form, IDC_VOLUME_SERIAL, lineHeight);
  labels.manufacturer = LabelOf(form, IDC_MANUFACTURER, lineHeight);
  labels.cardId = LabelOf(form, IDC_CARD_ID, lineHeight);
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

int FirstUnread(HWND list, const std::vector<CardFacts> &cards) {
  LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
  for (int position = 0; position < count; ++position) {
    std::u16string name = EntryText(list, static_cast<WPARAM>(position));
    bool read = std::any_of(cards.begin(), cards.end(), [&](const CardFacts &card) { return card.card == name; });
    if (!read) return position;
  }
  return -1;
}

}  // namespace

DialogReading ReadDialog(const MainDialog &main, const BeforeChoice &beforeChoice, const CardRead &cardRead) {
  HWND dialog = main.window;
  DialogReading reading;
  reading.labels = ReadLabels(*main.form);
  HWND list = GetDlgItem(dialog, IDC_CARD_LIST);

  // The list as the selection change builds it: 0 when it holds only the placeholder.
  if (FillCardList(dialog) == 0) {
    reading.placeholder = EntryText(list, 0);
    return reading;
  }
  WCHAR none[kPlaceholderSize] = {};
  LoadStringW(AppInstance, static_cast<UINT>(IDS_NONE_EN + UseGerman), none, kPlaceholderSize);

  // Cards are read by name, in the list's order, each from the list that the previous
  // choice left: when a card comes or goes during the walk, the positions move, and the
  // next card to read is the first one not yet read. Every round reads a card or finds
  // the list changed; the bound ends a list that never settles.
  for (int round = 0; round < kMaxRounds; ++round) {
    if (SendMessageW(list, CB_GETCOUNT, 0, 0) == 1 && EntryText(list, 0) == none) break;  // every card went
    int position = FirstUnread(list, reading.cards);
    if (position < 0) break;
    if (beforeChoice) beforeChoice(EntryText(list, static_cast<WPARAM>(position)));

    // The user's choice: select the entry, and the list tells the dialog, which builds
    // the list anew and shows the card at the position.
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
    SendMessageW(dialog, WM_COMMAND, kCardListSelectionChange, reinterpret_cast<LPARAM>(list));

    LRESULT shown = SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (shown < 0) continue;
    CardFacts facts = ReadShownCard(dialog, list, static_cast<WPARAM>(shown));
    if (SendMessageW(list, CB_GETCOUNT, 0, 0) == 1 && facts.card == none) break;
    bool read = std::any_of(reading.cards.begin(), reading.cards.end(),
                            [&](const CardFacts &card) { return card.card == facts.card; });
    if (read) continue;
    reading.cards.push_back(std::move(facts));
    if (cardRead) cardRead(reading.labels, reading.cards.back());
  }
  return reading;
}

}  // namespace report
