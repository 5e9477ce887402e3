// Storage-card enumeration: FindFirstFlashCard and FindNextFlashCard over the cards the
// card source reports at the first call.
#include <algorithm>
#include <array>

#include "platform/storage/card_table.h"
#include "platform/storage/entry_attributes.h"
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
  std::array<char16_t, MAX_PATH> name;
  std::size_t length = platform::storage::EnumeratedNameIn(card, name);
  if (length == 0) return false;
  platform::storage::ClearFindData(std::u16string_view(name.data(), length), data);
  data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY | (card.system ? FILE_ATTRIBUTE_SYSTEM : 0);
  return true;
}

bool FillNext(CardEnumeration &enumeration, WIN32_FIND_DATAW &data) {
  if (!enumeration.cards) return false;
  const std::vector<platform::storage::KnownCard> &cards = *enumeration.cards;
  while (enumeration.next < cards.size()) {
    if (FillCard(cards[enumeration.next++].entry, data)) return true;
  }
  return false;
}

}  // namespace

HANDLE FindFirstFlashCard(WIN32_FIND_DATAW *data) {
  if (data == nullptr) {
    return platform::FailWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  CardEnumeration enumeration{platform::storage::RefreshedCards()};
  if (!FillNext(enumeration, *data)) {
    return platform::FailWith(ERROR_NO_MORE_FILES, INVALID_HANDLE_VALUE);
  }
  return platform::storage::AddHandle(std::move(enumeration));
}

BOOL FindNextFlashCard(HANDLE enumeration, WIN32_FIND_DATAW *data) {
  return platform::storage::NextEntry<CardEnumeration>(enumeration, data, FillNext);
}
