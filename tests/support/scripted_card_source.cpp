#include "tests/support/scripted_card_source.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "platform/storage_api.h"

namespace test_support {

std::vector<platform::CardEntry> ScriptedCardSource::Cards() {
  ++enumerations;
  std::vector<platform::CardEntry> entries;
  for (const ScriptedCard &card : cards) entries.push_back(card.entry);
  return entries;
}

ScriptedCard *ScriptedCardSource::Find(const std::string &name) {
  for (ScriptedCard &card : cards) {
    if (card.entry.name == name) return &card;
  }
  return nullptr;
}

std::optional<DWORD> ScriptedCardSource::VolumeSerial(const platform::CardEntry &card) {
  ScriptedCard *scripted = Find(card.name);
  return scripted != nullptr ? scripted->serial : std::nullopt;
}

std::optional<platform::FreeSpace> ScriptedCardSource::FreeSpaceOf(const platform::CardEntry &card,
                                                                   const platform::RootFolder *) {
  ScriptedCard *scripted = Find(card.name);
  if (scripted == nullptr || scripted->freeSpaceFails) return std::nullopt;
  if (scripted->freeSpace) return scripted->freeSpace;
  return platform::StatvfsFreeSpace(card.mountPoint);
}

platform::DriverAnswer ScriptedCardSource::DeviceRequest(const platform::CardEntry &card, DWORD code,
                                                         std::span<BYTE> out) {
  ++deviceRequests;
  ScriptedCard *scripted = Find(card.name);
  if (scripted == nullptr || !scripted->driver) return platform::DriverAnswer{FALSE, ERROR_NOT_SUPPORTED, 0};
  return scripted->driver(code, out);
}

ScriptedCardSource &InstallScriptedCardSource() {
  auto source = std::make_unique<ScriptedCardSource>();
  ScriptedCardSource &reference = *source;
  platform::UseCardSource(std::move(source));
  return reference;
}

Driver RecordDriver(std::vector<BYTE> record) {
  return [record = std::move(record)](DWORD code, std::span<BYTE> out) {
    if (code != IOCTL_DISK_GET_STORAGEID) return platform::DriverAnswer{FALSE, ERROR_NOT_SUPPORTED, 0};
    return platform::AnswerStorageIdRequest(record, out);
  };
}

std::vector<BYTE> MakeStorageIdRecord(DWORD flags, std::string_view manufacturer, std::string_view serial) {
  std::vector<BYTE> record(sizeof(STORAGE_IDENTIFICATION));
  STORAGE_IDENTIFICATION header{};
  header.dwFlags = flags;
  if (!manufacturer.empty()) {
    header.dwManufactureIDOffset = static_cast<DWORD>(record.size());
    record.insert(record.end(), manufacturer.begin(), manufacturer.end());
  }
  if (!serial.empty()) {
    header.dwSerialNumOffset = static_cast<DWORD>(record.size());
    record.insert(record.end(), serial.begin(), serial.end());
  }
  header.dwSize = static_cast<DWORD>(record.size());
  std::memcpy(record.data(), &header, sizeof header);
  return record;
}

HANDLE OpenExisting(const std::u16string &path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "memvista-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Folders a test made unreadable must become removable again.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::Folder(const std::string &relative) const {
  std::filesystem::path folder = path_ / relative;
  std::filesystem::create_directories(folder);
  return folder;
}

std::filesystem::path TempFolder::File(const std::string &relative, std::string_view content) const {
  std::filesystem::path file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

}  // namespace test_support
