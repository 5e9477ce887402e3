// Storage-card enumeration: FindFirstFlashCard and FindNextFlashCard over the cards the
// card source reports at the first call.
#include "platform/storage/card_table.h"
#include "platform/storage/handle_table.h"
#include "platform/storage/name_space.h"
#include "platform/storage_api.h"

namespace {

using platform::CardEntry;
using platform::storage::CardEnumeration;

// A card is reported with the folder attribute, and the system attribute when it
// carries the running system. A name that does not fit cFileName is never cut into
// another card's name: such a card is passed over.
bool FillCard(const CardEntry &card, WIN32_FIND_DATAW &data) {
  std::u16string name = platform::storage::EnumeratedName(card);
  if (name.empty()) return false;
  data = WIN32_FIND_DATAW{};
  data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY | (card.system ? FILE_ATTRIBUTE_SYSTEM : 0);
  std::copy(name.begin(), name.end(), data.cFileName);
  data.cFileName[name.size()] = u'\0';
  return true;
}

bool FillNext(CardEnumeration &enumeration, WIN32_FIND_DATAW &data) {
  while (enumeration.next < enumeration.cards.size()) {
    if (FillCard(enumeration.cards[enumeration.next++], data)) return true;
  }
  return false;
}

}  // namespace

HANDLE FindFirstFlashCard(WIN32_FIND_DATAW *data) {
  if (data == nullptr) {
    return platform::FailWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  CardEnumeration enumeration{platform::storage::RefreshCardEntries()};
  if (!FillNext(enumeration, *data)) {
    return platform::FailWith(ERROR_NO_MORE_FILES, INVALID_HANDLE_VALUE);
  }
  return platform::storage::AddHandle(std::move(enumeration));
}

BOOL FindNextFlashCard(HANDLE enumeration, WIN32_FIND_DATAW *data) {
  return platform::storage::NextEntry<CardEnumeration>(enumeration, data, FillNext);
}
