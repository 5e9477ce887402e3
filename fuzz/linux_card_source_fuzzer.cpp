// Runs the Linux card source over a system tree built from the input: a mount table
// (file proc/self/mountinfo), sysfs folders and links, udev database entries and device
// images, any of them broken. The source, and the storage operations behind it, must
// neither crash nor read past what they were given, must keep every path inside the
// tree (a card's mount point included, whatever links lie on it), and must give back
// every handle and block.
//
// Input sections: those of system_tree.h. The mount table's text is also parsed alone,
// by libmount and by the mount table's own parser of the kernel's lines, which must
// agree.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cardinfo/storage_id_decoder.h"
#include "cardinfo/volume_serial_search.h"
#include "fuzz/kernel_line_check.h"
#include "fuzz/system_tree.h"
#include "platform/base/heap_blocks.h"
#include "platform/linux/linux_card_source.h"
#include "platform/linux/mount_table.h"
#include "platform/storage/card_source.h"
#include "platform/storage/name_space.h"
#include "platform/storage_api.h"
#include "resources/string_table.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Whether a host path, read as the system would read it (".." included), stays in root.
bool Inside(const std::string &path, const std::string &root) {
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal == root ||
         (normal.size() > root.size() && normal.compare(0, root.size(), root) == 0 && normal[root.size()] == '/');
}

// The two-step request as the card details make it, through the storage operations.
void AskStorageId(HANDLE volume) {
  STORAGE_IDENTIFICATION header{};
  DWORD returned = 0;
  BOOL result =
      DeviceIoControl(volume, IOCTL_DISK_GET_STORAGEID, nullptr, 0, &header, sizeof header, &returned, nullptr);
  Check(returned <= sizeof header);
  if (result != FALSE || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return;
  Check(header.dwSize > sizeof header && header.dwSize <= 16 + 2 * 31);
  DWORD size = header.dwSize;
  HLOCAL block = LocalAlloc(LPTR, size);
  Check(block != nullptr);
  result = DeviceIoControl(volume, IOCTL_DISK_GET_STORAGEID, nullptr, 0, block, size, &returned, nullptr);
  Check(result == TRUE && returned == size);
  WCHAR manufacturer[kIdTextSize];
  WCHAR cardId[kIdTextSize];
  Check(DecodeStorageId(static_cast<const BYTE *>(block), returned, LoadStringFromTable, manufacturer, cardId) == 1);
  Check(LocalFree(block) == nullptr);
}

void VisitCard(const WIN32_FIND_DATAW &card) {
  std::u16string root = u"\\" + std::u16string(card.cFileName);
  std::u16string volumePath = root + u"\\Vol:";
  HANDLE volume = CreateFileW(volumePath.c_str(), 0, 3, nullptr, OPEN_EXISTING, 0, nullptr);
  if (volume == INVALID_HANDLE_VALUE) return;
  ULARGE_INTEGER available{}, total{};
  GetDiskFreeSpaceExW(volumePath.c_str(), &available, &total, nullptr);
  DWORD serial = 0;
  if (root.size() < MAX_PATH) FindVolumeSerial(root.c_str(), &serial);
  AskStorageId(volume);
  Check(CloseHandle(volume) == TRUE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static fuzz_input::SystemTree tree;
  std::vector<fuzz_input::Section> sections = fuzz_input::SplitSections(data, size);
  tree.Build(sections);
  for (const fuzz_input::Section &section : sections) {
    if (section.header != "file proc/self/mountinfo") continue;
    for (const auto &mount : platform::linux_source::ParseMountInfo(section.content)) Check(!mount.target.empty());
    fuzz_input::CheckKernelLines(section.content, Check);
  }

  std::unique_ptr<platform::CardSource> owned = platform::MakeLinuxCardSource(tree.root());
  platform::CardSource &source = *owned;
  std::set<std::string> names;
  for (const platform::CardEntry &card : source.Cards()) {
    Check(!card.name.empty() && names.insert(card.name).second);
    // A mount point is the folder itself, every link on the way resolved inside the tree,
    // or "" (opens nothing) when the tree has no such folder.
    if (!card.mountPoint.empty()) {
      Check(Inside(card.mountPoint, tree.root()));
      std::error_code error;
      std::string real = std::filesystem::canonical(card.mountPoint, error).string();
      Check(error || Inside(real, std::filesystem::canonical(tree.root()).string()));
    }
    source.VolumeSerial(card);
    STORAGE_IDENTIFICATION header{};
    platform::DriverAnswer first = source.DeviceRequest(
        card, IOCTL_DISK_GET_STORAGEID, std::span<BYTE>(reinterpret_cast<BYTE *>(&header), sizeof header));
    Check(first.result == FALSE);
    if (first.lastError != ERROR_INSUFFICIENT_BUFFER) continue;
    std::vector<BYTE> record(header.dwSize);
    platform::DriverAnswer second = source.DeviceRequest(card, IOCTL_DISK_GET_STORAGEID, record);
    Check(second.result == TRUE && second.returned == header.dwSize);
  }

  std::size_t handles = platform::OpenStorageHandleCount();
  std::size_t blocks = platform::LiveHeapBlockCount();
  platform::UseCardSource(std::move(owned));
  WIN32_FIND_DATAW card{};
  HANDLE enumeration = FindFirstFlashCard(&card);
  if (enumeration != INVALID_HANDLE_VALUE) {
    do {
      VisitCard(card);
    } while (FindNextFlashCard(enumeration, &card) == TRUE);
    Check(FindClose(enumeration) == TRUE);
  }
  platform::UseCardSource(nullptr);
  Check(platform::OpenStorageHandleCount() == handles);
  Check(platform::LiveHeapBlockCount() == blocks);
  return 0;
}
