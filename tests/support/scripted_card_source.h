// A card source whose cards and driver answers a test scripts, over real folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/card_source.h"

namespace test_support {

using Driver = std::function<platform::DriverAnswer(DWORD code, std::span<BYTE> out)>;

struct ScriptedCard {
  platform::CardEntry entry;                     // mountPoint: a real folder
  std::optional<DWORD> serial;                   // nothing: the serial cannot be read
  std::optional<platform::FreeSpace> freeSpace;  // nothing: statvfs on the mount point
  bool freeSpaceFails = false;
  Driver driver;  // empty: the request is not supported
};

class ScriptedCardSource : public platform::CardSource {
 public:
  std::vector<ScriptedCard> cards;  // what every enumeration reports, in this order
  int enumerations = 0;
  int deviceRequests = 0;
  std::optional<std::uint64_t> mountGeneration;  // what MountGeneration reports

  std::vector<platform::CardEntry> Cards() override;
  std::optional<std::uint64_t> MountGeneration() const override { return mountGeneration; }
  std::optional<DWORD> VolumeSerial(const platform::CardEntry &card) override;
  std::optional<platform::FreeSpace> FreeSpaceOf(const platform::CardEntry &card,
                                                 const platform::RootFolder *root) override;
  platform::DriverAnswer DeviceRequest(const platform::CardEntry &card, DWORD code, std::span<BYTE> out) override;

  ScriptedCard *Find(const std::string &name);
};

// Makes a scripted source the storage operations' card source; the reference stays valid
// until another source is set.
ScriptedCardSource &InstallScriptedCardSource();

// A driver that answers with this record through the two-step protocol.
Driver RecordDriver(std::vector<BYTE> record);

// A storage identification record: header, then the manufacturer ID at offset 16 and the
// serial number right after it (an empty text gets offset 0), dwSize the record's size.
std::vector<BYTE> MakeStorageIdRecord(DWORD flags, std::string_view manufacturer, std::string_view serial);

// Opens a file or volume as the program does: no access, sharing read and write, as an
// existing object.
HANDLE OpenExisting(const std::u16string &path);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  const std::filesystem::path &path() const { return path_; }
  // Creates a subfolder (and its parents) and returns its path.
  std::filesystem::path Folder(const std::string &relative) const;
  // Creates a file with the given content (and its parent folders) and returns its path.
  std::filesystem::path File(const std::string &relative, std::string_view content = "x") const;

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
