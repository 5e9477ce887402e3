// What the hostile system-tree tests ask a card source: a card by its name, and a card's
// storage identification record asked the way the card details ask it (the header alone
// first, which tells the record's size, then the whole record).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/storage/card_source.h"

namespace hostile_test {

inline platform::CardEntry CardNamed(platform::CardSource &source, const std::string &name) {
  for (const platform::CardEntry &card : source.Cards()) {
    if (card.name == name) return card;
  }
  ADD_FAILURE() << "no card " << name;
  return {};
}

// The whole record and what the second request said it returned; none when the header
// alone is not refused as too small (the card has no record to give).
struct StorageIdRecord {
  std::vector<BYTE> record;
  DWORD returned;
};

inline std::optional<StorageIdRecord> AskStorageId(platform::CardSource &source, const platform::CardEntry &card) {
  STORAGE_IDENTIFICATION header{};
  platform::DriverAnswer first = source.DeviceRequest(
      card, IOCTL_DISK_GET_STORAGEID, std::span<BYTE>(reinterpret_cast<BYTE *>(&header), sizeof header));
  if (first.result != FALSE || first.lastError != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  StorageIdRecord answer{std::vector<BYTE>(header.dwSize), 0};
  answer.returned = source.DeviceRequest(card, IOCTL_DISK_GET_STORAGEID, answer.record).returned;
  return answer;
}

}  // namespace hostile_test
