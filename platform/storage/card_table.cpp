#include "platform/storage/card_table.h"

#include <sys/stat.h>

#include <memory>
#include <mutex>

#include "platform/linux/linux_card_source.h"

namespace platform::storage {

namespace {

struct CardState {
  std::recursive_mutex mutex;
  std::unique_ptr<CardSource> source;
  std::optional<std::vector<KnownCard>> cards;  // nothing: not read since the source was set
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
  std::vector<KnownCard> cards;
  for (CardEntry &entry : CurrentCardSource().Cards()) {
    std::optional<dev_t> device = DeviceOf(entry.mountPoint);
    cards.push_back(KnownCard{std::move(entry), device});
  }
  state.cards = cards;
  return cards;
}

std::optional<KnownCard> CachedCard(const std::string &name) {
  CardState &state = State();
  std::lock_guard lock(state.mutex);
  if (!state.cards) RefreshCards();
  for (const KnownCard &card : *state.cards) {
    if (card.entry.name == name) return card;
  }
  return std::nullopt;
}

}  // namespace platform::storage

namespace platform {

void UseCardSource(std::unique_ptr<CardSource> source) {
  storage::CardState &state = storage::State();
  std::lock_guard lock(state.mutex);
  state.source = std::move(source);
  state.cards.reset();
}

CardSource &CurrentCardSource() {
  storage::CardState &state = storage::State();
  std::lock_guard lock(state.mutex);
  if (!state.source) state.source = MakeLinuxCardSource("/");
  return *state.source;
}

}  // namespace platform
