// The storage operations over real folders, with a scripted card source: enumeration,
// listings, opening, file information and free space.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "platform/base/wide_text.h"
#include "platform/storage/card_source.h"
#include "platform/storage/card_table.h"
#include "platform/storage/name_space.h"
#include "platform/storage_api.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_card_source.h"

namespace {

using test_support::OpenExisting;

using test_support::InstallScriptedCardSource;
using test_support::ScriptedCard;
using test_support::ScriptedCardSource;
using test_support::TempFolder;

constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

ScriptedCard Card(const std::string &name, const std::filesystem::path &folder, std::optional<DWORD> serial = 1,
                  bool system = false) {
  return ScriptedCard{{name, folder.string(), system}, serial, std::nullopt, false, nullptr};
}

// name -> attributes of every entry a listing reports.
std::map<std::u16string, DWORD> List(const std::u16string &pattern) {
  std::map<std::u16string, DWORD> entries;
  WIN32_FIND_DATAW data{};
  HANDLE listing = FindFirstFileW(pattern.c_str(), &data);
  if (listing == INVALID_HANDLE_VALUE) return entries;
  do {
    EXPECT_TRUE(entries.emplace(data.cFileName, data.dwFileAttributes).second) << "reported twice";
  } while (FindNextFileW(listing, &data) == TRUE);
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_EQ(FindClose(listing), TRUE);
  return entries;
}

std::optional<DWORD> SerialOf(const std::u16string &path) {
  HANDLE file = OpenExisting(path);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  BOOL ok = GetFileInformationByHandle(file, &info);
  EXPECT_EQ(CloseHandle(file), TRUE);
  if (ok != TRUE) return std::nullopt;
  return info.dwVolumeSerialNumber;
}

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override { baseline = platform::OpenStorageHandleCount(); }
  void TearDown() override { EXPECT_EQ(platform::OpenStorageHandleCount(), baseline); }

  ScriptedCardSource &source = InstallScriptedCardSource();
  TempFolder temp;
  std::size_t baseline = 0;
};

TEST_F(StorageTest, EnumeratesCardsInOrderWithTheirAttributes) {
  source.cards = {Card("SD Card", temp.Folder("a")), Card("Root", temp.Folder("b"), 1, true),
                  Card("CF", temp.Folder("c"))};
  WIN32_FIND_DATAW data{};
  HANDLE enumeration = FindFirstFlashCard(&data);
  ASSERT_NE(enumeration, INVALID_HANDLE_VALUE);
  std::vector<std::pair<std::u16string, DWORD>> seen;
  do {
    seen.emplace_back(data.cFileName, data.dwFileAttributes);
  } while (FindNextFlashCard(enumeration, &data) == TRUE);
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_EQ(FindNextFlashCard(enumeration, &data), FALSE);  // stays at its end
  EXPECT_EQ(FindClose(enumeration), TRUE);
  const std::vector<std::pair<std::u16string, DWORD>> expected = {
      {u"SD Card", FILE_ATTRIBUTE_DIRECTORY},
      {u"Root", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM},
      {u"CF", FILE_ATTRIBUTE_DIRECTORY}};
  EXPECT_EQ(seen, expected);
}

// An enumeration reports the cards as they were when it started, while a later one, which
// reads the table afresh, reports the cards mounted then.
TEST_F(StorageTest, AnEnumerationKeepsTheCardsItStartedWith) {
  source.cards = {Card("A", temp.Folder("a")), Card("B", temp.Folder("b"))};
  WIN32_FIND_DATAW first{};
  HANDLE earlier = FindFirstFlashCard(&first);
  ASSERT_NE(earlier, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(first.cFileName), u"A");
  source.cards = {Card("C", temp.Folder("c"))};
  WIN32_FIND_DATAW later{};
  HANDLE fresh = FindFirstFlashCard(&later);
  ASSERT_NE(fresh, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(later.cFileName), u"C");
  EXPECT_EQ(FindNextFlashCard(fresh, &later), FALSE);
  ASSERT_EQ(FindNextFlashCard(earlier, &first), TRUE);
  EXPECT_EQ(std::u16string(first.cFileName), u"B");
  EXPECT_EQ(FindNextFlashCard(earlier, &first), FALSE);
  EXPECT_EQ(FindClose(fresh), TRUE);
  EXPECT_EQ(FindClose(earlier), TRUE);
}

// Roots made one after another, as a walk over the cards makes them (each card's made
// while the card before is still held, then that one let go): each keeps its own folder
// and the way it was opened, also where one is made in the room of a root let go.
TEST_F(StorageTest, RootsMadeOneAfterAnotherKeepTheirOwnFolders) {
  auto inode = [](const std::string &folder) {
    struct stat status {};
    EXPECT_EQ(::stat(folder.c_str(), &status), 0) << folder;
    return status.st_ino;
  };
  auto openedInode = [](const platform::RootFolder &root) {
    struct stat status {};
    EXPECT_EQ(::fstat(root.get(), &status), 0);
    return status.st_ino;
  };
  std::vector<std::string> folders;
  for (const char *name : {"a", "b", "c", "d"}) folders.push_back(temp.Folder(name).string());
  std::shared_ptr<const platform::RootFolder> before;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const bool readable = i % 2 == 0;
    platform::UniqueFd fd(::open(folders[i].c_str(), (readable ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd) << folders[i];
    std::shared_ptr<const platform::RootFolder> root = platform::storage::MakeRootFolder(std::move(fd), readable);
    ASSERT_TRUE(root && *root);
    EXPECT_NE(root.get(), before.get());
    EXPECT_EQ(root->readable(), readable) << folders[i];
    EXPECT_EQ(openedInode(*root), inode(folders[i]));
    if (before) {
      EXPECT_EQ(openedInode(*before), inode(folders[i - 1]));  // still the one before's
    }
    std::weak_ptr<const platform::RootFolder> watched = before;
    before = std::move(root);
    EXPECT_TRUE(watched.expired());
  }
}

// The root held while a card's volume is open is that card's: asked for by the card's
// name it tells the mount point it was opened at, even once a new reading of the table
// has the card elsewhere; asked for by a card's entry, it is given only to a card of that
// name and mount point; once nothing holds it, it is nobody's.
TEST_F(StorageTest, TheHeldRootIsTheCardsItWasOpenedFor) {
  const std::string a = temp.Folder("a").string();
  const std::string b = temp.Folder("b").string();
  source.cards = {Card("A", a), Card("B", b)};
  HANDLE volume = OpenExisting(u"\\A\\Vol:");
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  source.cards = {Card("A", b)};
  WIN32_FIND_DATAW data{};
  HANDLE enumeration = FindFirstFlashCard(&data);  // reads the table afresh
  ASSERT_NE(enumeration, INVALID_HANDLE_VALUE);
  EXPECT_EQ(FindClose(enumeration), TRUE);
  std::optional<platform::storage::HeldRootAt> held = platform::storage::HeldRootNamed("A");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->mountPoint, a);
  EXPECT_FALSE(platform::storage::HeldRootNamed("B"));
  struct Case {
    std::string name;
    std::string mountPoint;
    bool held;
  };
  const Case cases[] = {{"A", a, true}, {"A", b, false}, {"B", a, false}, {"B", b, false}};
  for (const Case &c : cases) {
    EXPECT_EQ(platform::storage::HeldRootOf(platform::CardEntry{c.name, c.mountPoint}).has_value(), c.held)
        << c.name << " at " << c.mountPoint;
  }
  EXPECT_EQ(CloseHandle(volume), TRUE);
  EXPECT_EQ(held->mountPoint, a);  // the record it was opened for is held with it
  held.reset();
  EXPECT_FALSE(platform::storage::HeldRootNamed("A"));
  EXPECT_FALSE(platform::storage::HeldRootOf(platform::CardEntry{"A", a}));
}

// A card's root held open is handed out again for the card as the table's last reading
// holds it: not once a new reading has the card elsewhere, still while the card moved
// without a new reading, and not to a volume opened after that, which reads the table
// afresh.
TEST_F(StorageTest, AHeldRootIsHandedOutOnlyForTheCardAsLastRead) {
  const std::filesystem::path a = temp.Folder("a");
  const std::filesystem::path b = temp.Folder("b");
  temp.File("a/in-a");
  temp.File("b/in-b");
  const std::map<std::u16string, DWORD> inA{{u"in-a", FILE_ATTRIBUTE_NORMAL}};
  const std::map<std::u16string, DWORD> inB{{u"in-b", FILE_ATTRIBUTE_NORMAL}};
  auto enumerate = [] {
    WIN32_FIND_DATAW data{};
    HANDLE enumeration = FindFirstFlashCard(&data);
    ASSERT_NE(enumeration, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindClose(enumeration), TRUE);
  };
  source.cards = {Card("A", a)};
  HANDLE first = OpenExisting(u"\\A\\Vol:");
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_EQ(List(u"\\A\\*.*"), inA);
  source.cards = {Card("A", b)};
  enumerate();
  EXPECT_EQ(List(u"\\A\\*.*"), inB) << "a new reading has the card elsewhere";
  HANDLE second = OpenExisting(u"\\A\\Vol:");
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  source.cards = {Card("A", a)};
  EXPECT_EQ(List(u"\\A\\*.*"), inB) << "the card as last read";
  HANDLE third = OpenExisting(u"\\A\\Vol:");
  ASSERT_NE(third, INVALID_HANDLE_VALUE);
  EXPECT_EQ(List(u"\\A\\*.*"), inA) << "a volume opens the card as it is mounted now";
  for (HANDLE volume : {first, second, third}) EXPECT_EQ(CloseHandle(volume), TRUE);
}

TEST_F(StorageTest, NoCardIsAnInvalidHandle) {
  WIN32_FIND_DATAW data{};
  EXPECT_EQ(FindFirstFlashCard(&data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
}

// A name that does not fit cFileName is passed over, never cut into another name; one
// that just fits is reported whole, and a backslash in it cannot split a path.
TEST_F(StorageTest, CardNamesAreReportedWholeOrNotAtAll) {
  std::string fits(MAX_PATH - 1, 'n');
  temp.File("c/inside", "x");
  source.cards = {Card(std::string(MAX_PATH, 'x'), temp.Folder("a")), Card(fits, temp.Folder("b")),
                  Card("back\\slash", temp.Folder("c"))};
  WIN32_FIND_DATAW data{};
  HANDLE enumeration = FindFirstFlashCard(&data);
  ASSERT_NE(enumeration, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WideToBytes(data.cFileName), fits);
  ASSERT_EQ(FindNextFlashCard(enumeration, &data), TRUE);
  std::u16string slashed = data.cFileName;
  EXPECT_EQ(slashed.find(u'\\'), std::u16string::npos);
  EXPECT_EQ(FindNextFlashCard(enumeration, &data), FALSE);
  EXPECT_EQ(FindClose(enumeration), TRUE);
  EXPECT_EQ(List(u"\\" + slashed + u"\\*.*").count(u"inside"), 1u);
  EXPECT_EQ(SerialOf(u"\\" + std::u16string(fits.begin(), fits.end()) + u"\\Vol:"), std::nullopt);  // a volume
}

TEST_F(StorageTest, ListingReportsEntriesButNeverDotsLinksAsFoldersOrOtherVolumes) {
  std::filesystem::path card = temp.Folder("card");
  temp.File("card/noext", "1");
  temp.File("card/photo.jpg", "22");
  temp.File("card/.hidden", "");
  temp.Folder("card/DCIM");
  temp.Folder("outside/deep");
  std::filesystem::create_directory_symlink(temp.path() / "outside", card / "link");
  std::filesystem::create_symlink("/nonexistent", card / "dangling");
  source.cards = {Card("SD", card)};

  const std::map<std::u16string, DWORD> expected = {
      {u"noext", FILE_ATTRIBUTE_NORMAL},   {u"photo.jpg", FILE_ATTRIBUTE_NORMAL}, {u".hidden", FILE_ATTRIBUTE_NORMAL},
      {u"DCIM", FILE_ATTRIBUTE_DIRECTORY}, {u"link", FILE_ATTRIBUTE_NORMAL},      {u"dangling", FILE_ATTRIBUTE_NORMAL}};
  EXPECT_EQ(List(u"\\SD\\*.*"), expected);
  EXPECT_EQ(List(u"\\SD\\*"), expected);
  EXPECT_EQ(List(u"\\SD\\*.jpg"), (std::map<std::u16string, DWORD>{{u"photo.jpg", FILE_ATTRIBUTE_NORMAL}}));

  WIN32_FIND_DATAW data{};
  struct Refused {
    std::u16string pattern;
    DWORD error;
  };
  const Refused refused[] = {
      {u"\\SD\\DCIM\\*.*", ERROR_FILE_NOT_FOUND},  // an empty folder
      {u"\\SD\\*.none", ERROR_FILE_NOT_FOUND},
      {u"\\SD\\link\\*.*", ERROR_PATH_NOT_FOUND},  // a link is not followed
      {u"\\SD\\link\\deep\\*.*", ERROR_PATH_NOT_FOUND},
      {u"\\SD\\noext\\*.*", ERROR_PATH_NOT_FOUND},
      {u"\\SD\\missing\\*.*", ERROR_PATH_NOT_FOUND},
      {u"\\SD\\..\\*.*", ERROR_INVALID_NAME},
      {u"\\Other\\*.*", ERROR_PATH_NOT_FOUND},
      {u"SD\\*.*", ERROR_INVALID_NAME},
  };
  for (const Refused &r : refused) {
    EXPECT_EQ(FindFirstFileW(r.pattern.c_str(), &data), INVALID_HANDLE_VALUE) << WideToBytes(r.pattern);
    EXPECT_EQ(GetLastError(), r.error) << WideToBytes(r.pattern);
  }
  EXPECT_EQ(FindFirstFileW(nullptr, &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A listing reads a folder without stamping its access time, which would change the
// card: the owner (and root) may, and the kernel leaves the time alone. Anyone else is
// refused that and lists the folder as usual.
// Only "." and ".." are passed over: every other name of dots, or that starts with them,
// is an entry, in a folder of the root and below it.
TEST_F(StorageTest, ListingReportsNamesOfDotsButTheFolderAndItsParent) {
  const std::u16string names[] = {u"...", u"..x", u".x", u"x..", u"x.", u".._", u". "};
  std::map<std::u16string, DWORD> expected;
  for (const std::u16string &name : names) {
    temp.File("card/" + WideToBytes(name), "1");
    temp.File("card/below/" + WideToBytes(name), "1");
    expected.emplace(name, FILE_ATTRIBUTE_NORMAL);
  }
  source.cards = {Card("SD", temp.path() / "card")};
  std::map<std::u16string, DWORD> root = expected;
  root.emplace(u"below", FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(List(u"\\SD\\*.*"), root);
  EXPECT_EQ(List(u"\\SD\\below\\*"), expected);
}

TEST_F(StorageTest, ListingLeavesTheFoldersAccessTimeAndListsForOthersToo) {
  std::filesystem::path card = temp.Folder("card");
  temp.File("card/photo.jpg", "22");
  // An access time before the last change: relatime stamps a new one at the next read.
  const timespec times[2] = {{1000000000, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, card.c_str(), times, 0), 0);
  source.cards = {Card("SD", card)};
  const std::map<std::u16string, DWORD> expected = {{u"photo.jpg", FILE_ATTRIBUTE_NORMAL}};
  EXPECT_EQ(List(u"\\SD\\*"), expected);
  struct stat status {};
  ASSERT_EQ(::stat(card.c_str(), &status), 0);
  EXPECT_EQ(status.st_atim.tv_sec, 1000000000) << "the listing stamped the folder's access time";

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to list as a user who does not own the folder";
  std::filesystem::permissions(temp.path(), std::filesystem::perms(0755));
  test_support::ChildProcess child = test_support::ChildProcess::Fork([&] {
    bool listed = ::setgid(65534) == 0 && ::setuid(65534) == 0 && List(u"\\SD\\*") == expected;
    return listed ? 0 : 1;
  });
  ASSERT_TRUE(child.Started());
  int ended = child.Wait();
  EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << "a user who does not own the folder could not list it";
}

TEST_F(StorageTest, ListingReportsSizesAndTimes) {
  std::filesystem::path card = temp.Folder("card");
  temp.File("card/five", "12345");
  source.cards = {Card("SD", card)};
  WIN32_FIND_DATAW data{};
  HANDLE listing = FindFirstFileW(u"\\SD\\*.*", &data);
  ASSERT_NE(listing, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  ULONGLONG written = (ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
  ULONGLONG now = (static_cast<ULONGLONG>(::time(nullptr)) + 11644473600ull) * 10000000ull;
  // time() reads a coarser clock than the one that stamps files: allow a few seconds.
  EXPECT_LE(written, now + 5 * 10000000ull);
  EXPECT_GT(written, now - 3600ull * 10000000ull);
  EXPECT_EQ(FindClose(listing), TRUE);
}

// A card whose root holds more entries than one read of a folder returns, and the names
// a listing of its root reports.
std::set<std::u16string> FillRoot(const TempFolder &temp, const std::string &card) {
  std::set<std::u16string> names;
  for (int i = 0; i < 1200; ++i) {
    std::string name = "a-name-long-enough-to-fill-the-buffer-soon-" + std::to_string(i);
    temp.File(card + "/" + name, "x");
    names.insert(std::u16string(name.begin(), name.end()));
  }
  return names;
}

// One listing of a card, stepped by hand: the names it reported, each once.
struct SteppedListing {
  explicit SteppedListing(const std::u16string &pattern) : handle(FindFirstFileW(pattern.c_str(), &data)) {
    if (handle != INVALID_HANDLE_VALUE) Note();
  }
  ~SteppedListing() {
    if (handle != INVALID_HANDLE_VALUE) {
      EXPECT_EQ(FindClose(handle), TRUE);
    }
  }
  SteppedListing(const SteppedListing &) = delete;
  SteppedListing &operator=(const SteppedListing &) = delete;

  // Reports the next entry; false at the end.
  bool Step() {
    if (handle == INVALID_HANDLE_VALUE || ended) return false;
    if (FindNextFileW(handle, &data) != TRUE) {
      EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
      ended = true;
      return false;
    }
    Note();
    return true;
  }
  void Note() { EXPECT_TRUE(names.insert(data.cFileName).second) << "reported twice: " << WideToBytes(data.cFileName); }

  WIN32_FIND_DATAW data{};
  HANDLE handle;
  bool ended = false;
  std::set<std::u16string> names;
};

// Listings of one root open at once, stepped in turns, each report every entry once:
// one of them reads through the root's own descriptor, the others read their own, and a
// listing that starts after the first one ended starts at the first entry, whether the
// root stays open meanwhile (a volume handle holds it) or not.
TEST_F(StorageTest, ListingsOfOneRootOpenAtOnceEachReportEveryEntry) {
  const std::set<std::u16string> expected = FillRoot(temp, "card");
  source.cards = {Card("SD", temp.path() / "card")};
  for (bool volumeHeld : {false, true}) {
    SCOPED_TRACE(volumeHeld ? "the volume held open" : "no other handle");
    HANDLE volume = volumeHeld ? OpenExisting(u"\\SD\\Vol:") : INVALID_HANDLE_VALUE;
    auto first = std::make_unique<SteppedListing>(u"\\SD\\*");
    SteppedListing second(u"\\SD\\*");
    // The first ends half-way through the second, and a third starts then.
    while (first->Step() && second.Step()) {
    }
    EXPECT_EQ(first->names, expected);
    first.reset();
    SteppedListing third(u"\\SD\\*");
    bool going = true;
    while (going) going = second.Step() | third.Step();
    EXPECT_EQ(second.names, expected);
    EXPECT_EQ(third.names, expected);
    if (volumeHeld) {
      EXPECT_EQ(CloseHandle(volume), TRUE);
    }
  }
}

// A root listed again reports its entries again from the first, however far the listing
// before read it, while the root stays open meanwhile (a volume handle holds it) or not.
TEST_F(StorageTest, ARootListedAgainReportsItsEntriesAgain) {
  const std::set<std::u16string> expected = FillRoot(temp, "card");
  source.cards = {Card("SD", temp.path() / "card")};
  struct Case {
    const char *what;
    std::size_t readBefore;  // the entries the listing before reported before it was closed
    bool volumeHeld;
  };
  const Case cases[] = {
      {"after a whole listing", expected.size(), false},
      {"after a whole listing, root held", expected.size(), true},
      {"after one entry", 1, false},
      {"after one entry, root held", 1, true},
      {"after most entries", 1000, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE volume = c.volumeHeld ? OpenExisting(u"\\SD\\Vol:") : INVALID_HANDLE_VALUE;
    for (int round = 0; round < 3; ++round) {
      {
        SteppedListing before(u"\\SD\\*");
        while (before.names.size() < c.readBefore && before.Step()) {
        }
        EXPECT_EQ(before.names.size(), c.readBefore);
      }
      SteppedListing again(u"\\SD\\*");
      while (again.Step()) {
      }
      EXPECT_EQ(again.names, expected) << "round " << round;
    }
    if (c.volumeHeld) {
      EXPECT_EQ(CloseHandle(volume), TRUE);
    }
  }
}

// Two threads (the window reads cards on a thread of its own) listing one root at once,
// again and again, while the root stays open, each get every entry of every listing.
TEST_F(StorageTest, TwoThreadsListingOneRootEachReportEveryEntry) {
  const std::set<std::u16string> expected = FillRoot(temp, "card");
  source.cards = {Card("SD", temp.path() / "card")};
  HANDLE volume = OpenExisting(u"\\SD\\Vol:");
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  std::atomic<int> whole[2] = {0, 0};
  auto lister = [&](int which) {
    for (int round = 0; round < 40; ++round) {
      std::map<std::u16string, DWORD> listed = List(u"\\SD\\*");
      if (listed.size() == expected.size()) ++whole[which];
    }
  };
  std::thread one(lister, 0);
  std::thread other(lister, 1);
  one.join();
  other.join();
  EXPECT_EQ(whole[0], 40);
  EXPECT_EQ(whole[1], 40);
  EXPECT_EQ(CloseHandle(volume), TRUE);
}

// A root its user may search but not read cannot be listed, and what lies on it is
// reached by name all the same.
TEST_F(StorageTest, ARootItsUserMayNotReadStillOpensItsEntries) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to read a card as a user who may not list its root";
  std::filesystem::path card = temp.Folder("card");
  temp.File("card/photo.jpg", "22");
  std::filesystem::permissions(temp.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(card, std::filesystem::perms(0711));
  source.cards = {Card("SD", card, 0x5E41A1)};
  test_support::ChildProcess child = test_support::ChildProcess::Fork([&] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
    WIN32_FIND_DATAW data{};
    bool refused = FindFirstFileW(u"\\SD\\*", &data) == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED;
    ULARGE_INTEGER available{}, total{}, free{};
    bool space = GetDiskFreeSpaceExW(u"\\SD\\Vol:", &available, &total, &free) == TRUE && total.QuadPart > 0;
    bool serial = SerialOf(u"\\SD\\photo.jpg") == 0x5E41A1u;
    return (refused ? 0 : 4) | (space ? 0 : 8) | (serial ? 0 : 16);
  });
  ASSERT_TRUE(child.Started());
  int ended = child.Wait();
  ASSERT_TRUE(WIFEXITED(ended));
  EXPECT_EQ(WEXITSTATUS(ended), 0) << "4: the root was listed, 8: no free space, 16: the file's serial was not read";
}

// The descriptors this process holds open.
std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// A walk lists a folder right after its parent's listing reported it, and the listing
// opens a folder as it reports it, for that next listing to take over. Whatever the
// caller opens next (the entry just reported, another one, the entry as what it is not,
// or nothing), it gets what it names, each entry's data is its own status, and no
// descriptor outlives the handles.
TEST_F(StorageTest, EntriesOpenedAfterTheirListingAreTheOnesNamed) {
  std::filesystem::path card = temp.Folder("card");
  temp.File("card/A/in_A", "1");
  temp.File("card/B/in_B", "22");
  temp.File("card/C", "333");
  temp.File("card/D", "4444");
  const timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
  for (const char *folder : {"A", "B"}) ASSERT_EQ(::utimensat(AT_FDCWD, (card / folder).c_str(), times, 0), 0);
  source.cards = {Card("SD", card)};
  const std::map<std::u16string, std::u16string> other = {{u"A", u"B"}, {u"B", u"A"}, {u"C", u"D"}, {u"D", u"C"}};
  const std::map<std::u16string, DWORD> sizes = {{u"C", 3}, {u"D", 4}};
  std::size_t descriptors = OpenDescriptors();

  // What the caller opens after each reported entry: that entry, the other one of its
  // kind, that entry as what it is not (a folder as a file, a file as a folder to list),
  // or nothing.
  enum class Next { kReported, kOther, kReportedAsOtherKind, kNothing };
  for (Next next : {Next::kReported, Next::kOther, Next::kReportedAsOtherKind, Next::kNothing}) {
    SCOPED_TRACE(static_cast<int>(next));
    WIN32_FIND_DATAW data{};
    HANDLE listing = FindFirstFileW(u"\\SD\\*.*", &data);
    ASSERT_NE(listing, INVALID_HANDLE_VALUE);
    std::size_t reported = 0;
    do {
      ++reported;
      std::u16string name = data.cFileName;
      ASSERT_EQ(other.count(name), 1u) << WideToBytes(name);
      bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      EXPECT_EQ(folder, sizes.count(name) == 0) << WideToBytes(name);
      if (folder) {
        ULONGLONG written = (ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
        EXPECT_EQ(written, (1234567890ull + 11644473600ull) * 10000000ull) << WideToBytes(name);
      } else {
        EXPECT_EQ(data.nFileSizeLow, sizes.at(name));
      }
      if (next == Next::kNothing) continue;
      std::u16string opened = next == Next::kOther ? other.at(name) : name;
      bool asFolder = next == Next::kReportedAsOtherKind ? !folder : folder;
      if (asFolder) {
        std::map<std::u16string, DWORD> expected;
        if (folder) expected = {{u"in_" + opened, FILE_ATTRIBUTE_NORMAL}};
        EXPECT_EQ(List(u"\\SD\\" + opened + u"\\*.*"), expected) << WideToBytes(opened);
      } else {
        HANDLE file = OpenExisting(u"\\SD\\" + opened);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION info{};
        EXPECT_EQ(GetFileInformationByHandle(file, &info), TRUE);
        if (folder) {
          EXPECT_EQ(info.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
        } else {
          EXPECT_EQ(info.nFileSizeLow, sizes.at(opened));
        }
        EXPECT_EQ(CloseHandle(file), TRUE);
      }
    } while (FindNextFileW(listing, &data) == TRUE);
    EXPECT_EQ(reported, other.size());
    EXPECT_EQ(FindClose(listing), TRUE);
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
}

// Every name a listing reports opens again: bytes that are not UTF-8, a backslash inside
// a name, names of the longest length Linux allows, and paths far beyond 260 characters.
TEST_F(StorageTest, EveryReportedNameOpensAgain) {
  std::filesystem::path card = temp.Folder("card");
  std::string deep = "card";
  for (int level = 0; level < 12; ++level) deep += "/" + std::string(40, static_cast<char>('a' + level));
  temp.File(deep + "/" + std::string(255, 'z'), "x");
  temp.File("card/bad\xff\xfe", "x");
  temp.File("card/back\\slash", "x");
  temp.File("card/back/slash", "22");  // what the name would mean if it were split
  source.cards = {Card("SD", card, 0xC0FFEE)};

  // Walk the card as the serial search does, opening every file the listings report.
  std::map<std::string, DWORD> opened;  // name -> size
  std::vector<std::u16string> folders = {u"\\SD"};
  while (!folders.empty()) {
    std::u16string folder = folders.back();
    folders.pop_back();
    WIN32_FIND_DATAW data{};
    HANDLE listing = FindFirstFileW((folder + u"\\*.*").c_str(), &data);
    ASSERT_NE(listing, INVALID_HANDLE_VALUE) << WideToBytes(folder);
    do {
      std::u16string path = folder + u"\\" + data.cFileName;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        folders.push_back(path);
        continue;
      }
      HANDLE file = OpenExisting(path);
      ASSERT_NE(file, INVALID_HANDLE_VALUE) << WideToBytes(path);
      BY_HANDLE_FILE_INFORMATION info{};
      EXPECT_EQ(GetFileInformationByHandle(file, &info), TRUE);
      EXPECT_EQ(info.dwVolumeSerialNumber, 0xC0FFEEu);
      EXPECT_EQ(info.nFileSizeLow, data.nFileSizeLow);
      EXPECT_EQ(CloseHandle(file), TRUE);
      opened.emplace(platform::storage::NameToBytes(data.cFileName), info.nFileSizeLow);
    } while (FindNextFileW(listing, &data) == TRUE);
    EXPECT_EQ(FindClose(listing), TRUE);
  }
  const std::map<std::string, DWORD> expected = {
      {std::string(255, 'z'), 1}, {"bad\xff\xfe", 1}, {"back\\slash", 1}, {"slash", 2}};
  EXPECT_EQ(opened, expected);
}

TEST_F(StorageTest, OpenRefusesLinksWritesAndMissingEntries) {
  std::filesystem::path card = temp.Folder("card");
  temp.File("card/file", "x");
  temp.File("outside/secret", "x");
  std::filesystem::create_symlink(temp.path() / "outside" / "secret", card / "filelink");
  std::filesystem::create_directory_symlink(temp.path() / "outside", card / "dirlink");
  source.cards = {Card("SD", card)};
  struct Case {
    std::u16string path;
    DWORD access;
    DWORD creation;
    DWORD error;
  };
  const Case cases[] = {
      {u"\\SD\\filelink", 0, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {u"\\SD\\dirlink\\secret", 0, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {u"\\SD\\missing", 0, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {u"\\SD\\missing\\file", 0, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {u"\\SD\\file\\x", 0, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {u"\\SD\\..\\outside\\secret", 0, OPEN_EXISTING, ERROR_INVALID_NAME},
      {u"\\SD\\file", GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {u"\\SD\\file", 0, 2 /* create always */, ERROR_ACCESS_DENIED},
      {u"\\None\\Vol:", 0, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {u"\\None\\file", 0, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CreateFileW(c.path.c_str(), c.access, kShare, nullptr, c.creation, 0, nullptr), INVALID_HANDLE_VALUE)
        << WideToBytes(c.path);
    EXPECT_EQ(GetLastError(), c.error) << WideToBytes(c.path);
  }
  EXPECT_EQ(std::filesystem::file_size(card / "file"), 1u);  // nothing was changed
  HANDLE readable = CreateFileW(u"\\SD\\file", GENERIC_READ, kShare, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(readable, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CloseHandle(readable), TRUE);
}

TEST_F(StorageTest, FileInformationCarriesTheVolumeSerialOrFails) {
  temp.File("known/f", "abc");
  temp.File("unknown/f", "abc");
  source.cards = {Card("Known", temp.path() / "known", 0x1234ABCD), Card("Unknown", temp.path() / "unknown", {})};
  HANDLE file = OpenExisting(u"\\Known\\f");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION info{};
  ASSERT_EQ(GetFileInformationByHandle(file, &info), TRUE);
  EXPECT_EQ(info.dwVolumeSerialNumber, 0x1234ABCDu);
  EXPECT_EQ(info.nFileSizeLow, 3u);
  EXPECT_EQ(info.nNumberOfLinks, 1u);
  EXPECT_EQ(info.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileInformationByHandle(file, nullptr), FALSE);
  EXPECT_EQ(CloseHandle(file), TRUE);

  file = OpenExisting(u"\\Unknown\\f");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  info = BY_HANDLE_FILE_INFORMATION{};
  info.dwVolumeSerialNumber = 0x5555;
  EXPECT_EQ(GetFileInformationByHandle(file, &info), FALSE);  // never an invented serial
  EXPECT_NE(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(info.dwVolumeSerialNumber, 0x5555u);
  EXPECT_EQ(CloseHandle(file), TRUE);

  file = OpenExisting(u"\\Known");  // the card's folder itself
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_EQ(GetFileInformationByHandle(file, &info), TRUE);
  EXPECT_EQ(info.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(CloseHandle(file), TRUE);
}

// The card table takes the device of every card's folder at each enumeration, unless the
// source says its mounts are the same as at the last one. The folder here is a link,
// moved to another file system between the enumerations.
TEST_F(StorageTest, DevicesAreTakenAgainUnlessTheMountsAreTheSame) {
  struct stat proc {};
  struct stat here {};
  ASSERT_EQ(::stat("/proc", &proc), 0);
  ASSERT_EQ(::stat(temp.path().c_str(), &here), 0);
  if (proc.st_dev == here.st_dev) GTEST_SKIP() << "/proc is not a file system of its own here";
  struct Case {
    const char *source;
    std::optional<std::uint64_t> before;
    std::optional<std::uint64_t> after;
    bool opens;
  } const cases[] = {
      {"the same mounts", 5, 5, false},  // as it says: the device taken before stands
      {"new mounts", 5, 6, true},
      {"no generation", std::nullopt, std::nullopt, true},
  };
  temp.File("sd/f", "x");
  std::filesystem::path folder = temp.path() / "mount point";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    std::filesystem::remove(folder);
    std::filesystem::create_directory_symlink(temp.path() / "sd", folder);
    source.cards = {Card("SD", folder)};
    source.mountGeneration = c.before;
    WIN32_FIND_DATAW data{};
    HANDLE enumeration = FindFirstFlashCard(&data);
    ASSERT_NE(enumeration, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindClose(enumeration), TRUE);

    std::filesystem::remove(folder);
    std::filesystem::create_directory_symlink("/proc", folder);
    source.mountGeneration = c.after;
    EXPECT_EQ(List(u"\\SD\\*.*").empty(), !c.opens);
  }
}

// Paths are mapped on every call from the card table, which is read again only when
// the cards are enumerated, a volume is opened, or a path names a card it does not hold.
TEST_F(StorageTest, CardTableIsReadAtEnumerationAndVolumeOpen) {
  temp.File("sd/f", "x");
  source.cards = {Card("SD", temp.path() / "sd")};
  WIN32_FIND_DATAW data{};
  HANDLE enumeration = FindFirstFlashCard(&data);
  ASSERT_NE(enumeration, INVALID_HANDLE_VALUE);
  EXPECT_EQ(FindClose(enumeration), TRUE);
  int afterEnumeration = source.enumerations;
  EXPECT_EQ(List(u"\\SD\\*.*").size(), 1u);
  EXPECT_TRUE(SerialOf(u"\\SD\\f"));
  ULARGE_INTEGER available{}, total{};
  EXPECT_EQ(GetDiskFreeSpaceExW(u"\\SD\\Vol:", &available, &total, nullptr), TRUE);
  EXPECT_EQ(source.enumerations, afterEnumeration);

  HANDLE volume = OpenExisting(u"\\SD\\Vol:");
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CloseHandle(volume), TRUE);
  EXPECT_EQ(source.enumerations, afterEnumeration + 1);

  // A card that appeared since is found all the same.
  temp.File("cf/g", "x");
  source.cards.push_back(Card("CF", temp.path() / "cf"));
  EXPECT_TRUE(SerialOf(u"\\CF\\g"));
}

// The calls of one card's reading find it again and again; a new reading of the table
// that moves the cards, or leaves fewer, finds each card by its name all the same, and a
// file opened before it still answers for the card it was opened on.
TEST_F(StorageTest, CardsAreFoundByNameAfterAReadingMovesThem) {
  temp.File("a/f", "x");
  temp.File("b/f", "x");
  temp.File("c/f", "x");
  source.cards = {Card("A", temp.path() / "a", 1), Card("B", temp.path() / "b", 2), Card("C", temp.path() / "c", 3)};
  auto readAgain = [&] {
    HANDLE volume = OpenExisting(u"\\C\\Vol:");  // a volume's opening reads the table afresh
    if (volume != INVALID_HANDLE_VALUE) {
      EXPECT_EQ(CloseHandle(volume), TRUE);
    }
  };
  readAgain();
  EXPECT_EQ(SerialOf(u"\\C\\f"), 3u);
  HANDLE fileOfC = OpenExisting(u"\\C\\f");
  ASSERT_NE(fileOfC, INVALID_HANDLE_VALUE);

  // C's place now holds A, and then there are fewer cards than C's place.
  source.cards = {Card("B", temp.path() / "b", 2), Card("C", temp.path() / "c", 3), Card("A", temp.path() / "a", 1)};
  readAgain();
  EXPECT_EQ(SerialOf(u"\\A\\f"), 1u);
  EXPECT_EQ(SerialOf(u"\\B\\f"), 2u);
  EXPECT_EQ(SerialOf(u"\\C\\f"), 3u);
  source.cards = {Card("C", temp.path() / "c", 3)};
  readAgain();
  EXPECT_EQ(SerialOf(u"\\A\\f"), std::nullopt);
  EXPECT_EQ(SerialOf(u"\\C\\f"), 3u);
  source.cards = {Card("B", temp.path() / "b", 2)};
  readAgain();
  EXPECT_EQ(SerialOf(u"\\C\\f"), std::nullopt);
  EXPECT_EQ(SerialOf(u"\\B\\f"), 2u);

  // The file opened on C before is still C's, though C is no longer listed.
  source.cards.push_back(Card("C", temp.path() / "c", 3));
  BY_HANDLE_FILE_INFORMATION info{};
  EXPECT_EQ(GetFileInformationByHandle(fileOfC, &info), TRUE);
  EXPECT_EQ(info.dwVolumeSerialNumber, 3u);
  EXPECT_EQ(CloseHandle(fileOfC), TRUE);
}

// A walk asks for the cards in their order; each card asked for, in that order, out of
// it, again, or past the last card, is the card of that name or none.
TEST_F(StorageTest, CardsAskedForInAndOutOfTheirOrderAreEachTheirOwn) {
  temp.File("a/f", "x");
  temp.File("b/f", "x");
  temp.File("c/f", "x");
  source.cards = {Card("A", temp.path() / "a", 1), Card("B", temp.path() / "b", 2), Card("C", temp.path() / "c", 3)};
  const struct {
    std::u16string path;
    std::optional<DWORD> serial;
  } asked[] = {
      {u"\\A\\f", 1u}, {u"\\B\\f", 2u},           {u"\\C\\f", 3u}, {u"\\D\\f", std::nullopt},
      {u"\\B\\f", 2u}, {u"\\A\\f", 1u},           {u"\\C\\f", 3u}, {u"\\C\\f", 3u},
      {u"\\A\\f", 1u}, {u"\\C\\f", 3u},           {u"\\B\\f", 2u}, {u"\\Bx\\f", std::nullopt},
      {u"\\C\\f", 3u}, {u"\\D\\f", std::nullopt}, {u"\\A\\f", 1u},
  };
  for (const auto &[path, serial] : asked) EXPECT_EQ(SerialOf(path), serial) << WideToBytes(path);
}

// Names as long as card names are, each one byte apart from another at each place: a
// card asked for by its name is that card, never one whose name differs in one byte.
TEST_F(StorageTest, CardsWhoseNamesDifferInOneByteAreEachTheirOwn) {
  std::vector<std::string> names;
  for (std::size_t length : {1, 7, 8, 9, 12, 15, 16, 17, 24}) {
    names.push_back(std::string(length, 'n'));
    for (std::size_t at = 0; at < length; ++at) {
      std::string name(length, 'n');
      name[at] = 'x';
      names.push_back(name);
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string folder = "c" + std::to_string(i);
    temp.File(folder + "/f", "x");
    source.cards.push_back(Card(names[i], temp.path() / folder, static_cast<DWORD>(i + 1)));
  }
  // Each in the cards' order, then each again from the last to the first.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t n = 0; n < names.size(); ++n) {
      const std::size_t i = round == 0 ? n : names.size() - 1 - n;
      EXPECT_EQ(SerialOf(u"\\" + BytesToWide(names[i]) + u"\\f"), static_cast<DWORD>(i + 1)) << names[i];
    }
  }
}

TEST_F(StorageTest, RemovedCardFailsToOpen) {
  temp.File("sd/f", "x");
  source.cards = {Card("SD", temp.path() / "sd")};
  HANDLE volume = OpenExisting(u"\\SD\\Vol:");
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CloseHandle(volume), TRUE);
  source.cards.clear();
  EXPECT_EQ(OpenExisting(u"\\SD\\Vol:"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // Its folder gone while the table still holds it.
  source.cards = {Card("SD", temp.path() / "sd")};
  ASSERT_NE(volume = OpenExisting(u"\\SD\\Vol:"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CloseHandle(volume), TRUE);
  std::filesystem::remove_all(temp.path() / "sd");
  EXPECT_EQ(SerialOf(u"\\SD\\f"), std::nullopt);
  EXPECT_EQ(List(u"\\SD\\*.*").size(), 0u);
}

TEST_F(StorageTest, FreeSpaceOfTheVolume) {
  std::filesystem::path folder = temp.Folder("sd");
  temp.Folder("sd/sub");
  source.cards = {Card("SD", folder), Card("Fixed", temp.Folder("fixed")), Card("Broken", temp.Folder("broken"))};
  source.cards[1].freeSpace = platform::FreeSpace{1000, 5000};
  source.cards[2].freeSpaceFails = true;

  struct statvfs figures {};
  ASSERT_EQ(::statvfs(folder.c_str(), &figures), 0);
  ULARGE_INTEGER available{}, total{}, free{};
  ASSERT_EQ(GetDiskFreeSpaceExW(u"\\SD\\Vol:", &available, &total, &free), TRUE);
  EXPECT_EQ(total.QuadPart, ULONGLONG{figures.f_blocks} * figures.f_frsize);
  ASSERT_EQ(GetDiskFreeSpaceExW(u"\\SD\\sub", &available, &total, nullptr), TRUE);
  EXPECT_EQ(total.QuadPart, ULONGLONG{figures.f_blocks} * figures.f_frsize);

  ASSERT_EQ(GetDiskFreeSpaceExW(u"\\Fixed\\Vol:", &available, &total, nullptr), TRUE);
  EXPECT_EQ(available.QuadPart, 1000u);
  EXPECT_EQ(total.QuadPart, 5000u);

  struct Refused {
    std::u16string path;
    DWORD error;
  };
  const Refused refused[] = {{u"\\Broken\\Vol:", ERROR_NOT_READY},
                             {u"\\None\\Vol:", ERROR_PATH_NOT_FOUND},
                             {u"\\SD\\missing", ERROR_PATH_NOT_FOUND},
                             {u"Vol:", ERROR_INVALID_NAME}};
  for (const Refused &r : refused) {
    available.QuadPart = 7;
    total.QuadPart = 7;
    EXPECT_EQ(GetDiskFreeSpaceExW(r.path.c_str(), &available, &total, nullptr), FALSE) << WideToBytes(r.path);
    EXPECT_EQ(GetLastError(), r.error);
    EXPECT_EQ(available.QuadPart, 7u);  // outputs untouched
    EXPECT_EQ(total.QuadPart, 7u);
  }
}

// A card that carries the running system is enumerated (with the system attribute) but
// has no place in the name space: every path through it fails as one through a name that
// is no card does.
TEST_F(StorageTest, SystemCardsAreNotReachableByName) {
  temp.File("root/f", "x");
  temp.Folder("root/sub");
  temp.File("none/f", "x");
  source.cards = {Card("Root", temp.path() / "root", 1, true), Card("None", temp.path() / "none", 1, true),
                  Card("SD", temp.Folder("sd"))};

  auto failureOf = [](const std::function<bool()> &call) {
    SetLastError(ERROR_SUCCESS);
    return call() ? std::optional<DWORD>() : std::optional<DWORD>(GetLastError());
  };
  auto opens = [](const std::u16string &path) {
    HANDLE handle = OpenExisting(path);
    if (handle == INVALID_HANDLE_VALUE) return false;
    EXPECT_EQ(CloseHandle(handle), TRUE);
    return true;
  };
  auto lists = [](const std::u16string &pattern) {
    WIN32_FIND_DATAW data{};
    HANDLE listing = FindFirstFileW(pattern.c_str(), &data);
    if (listing == INVALID_HANDLE_VALUE) return false;
    EXPECT_EQ(FindClose(listing), TRUE);
    return true;
  };
  auto measures = [](const std::u16string &path) {
    ULARGE_INTEGER available{}, total{};
    return GetDiskFreeSpaceExW(path.c_str(), &available, &total, nullptr) == TRUE;
  };
  for (const std::u16string card : {u"Root", u"None"}) {
    SCOPED_TRACE(WideToBytes(card));
    for (const std::u16string below : {u"", u"\\Vol:", u"\\f", u"\\sub", u"\\sub\\x"}) {
      std::u16string path = u"\\" + card + below;
      std::u16string noCard = u"\\Missing" + below;
      SCOPED_TRACE(WideToBytes(path));
      EXPECT_EQ(failureOf([&] { return opens(path); }), failureOf([&] { return opens(noCard); }));
      EXPECT_EQ(failureOf([&] { return lists(path + u"\\*.*"); }), failureOf([&] { return lists(noCard + u"\\*.*"); }));
      EXPECT_EQ(failureOf([&] { return measures(path); }), failureOf([&] { return measures(noCard); }));
      EXPECT_NE(failureOf([&] { return opens(path); }), std::nullopt);
    }
  }
  // The card beside them stays reachable.
  EXPECT_TRUE(opens(u"\\SD\\Vol:"));
  EXPECT_TRUE(measures(u"\\SD\\Vol:"));
}

TEST(StatvfsFreeSpace, MatchesStatvfs) {
  TempFolder temp;
  struct statvfs figures {};
  ASSERT_EQ(::statvfs(temp.path().c_str(), &figures), 0);
  auto space = platform::StatvfsFreeSpace(temp.path().string());
  ASSERT_TRUE(space);
  EXPECT_EQ(space->total, ULONGLONG{figures.f_blocks} * figures.f_frsize);
  EXPECT_LE(space->availableToCaller, space->total);
  EXPECT_FALSE(platform::StatvfsFreeSpace((temp.path() / "missing").string()));
}

// The free space asked of an open folder is what statvfs reports of its path, on file
// systems of several kinds, for a folder open for reading and one open as a path (the
// available space read between two readings of statvfs: others may write meanwhile).
TEST(StatvfsFreeSpace, AnOpenFolderHasTheFiguresOfItsPath) {
  TempFolder temp;
  const std::string folders[] = {temp.path().string(), "/", "/proc", "/sys", "/dev"};
  auto figures = [](const std::string &folder) {
    struct statvfs space {};
    EXPECT_EQ(::statvfs(folder.c_str(), &space), 0) << folder;
    return std::pair<std::uint64_t, std::uint64_t>(std::uint64_t{space.f_bavail} * space.f_frsize,
                                                   std::uint64_t{space.f_blocks} * space.f_frsize);
  };
  for (const std::string &folder : folders) {
    for (int flags : {O_RDONLY, O_PATH}) {
      platform::UniqueFd fd(::open(folder.c_str(), flags | O_DIRECTORY | O_CLOEXEC));
      ASSERT_TRUE(fd) << folder;
      const auto before = figures(folder);
      std::optional<platform::FreeSpace> space = platform::StatvfsFreeSpace(fd.get());
      const auto after = figures(folder);
      ASSERT_TRUE(space.has_value()) << folder;
      EXPECT_EQ(space->total, before.second) << folder;
      EXPECT_GE(space->availableToCaller, std::min(before.first, after.first)) << folder;
      EXPECT_LE(space->availableToCaller, std::max(before.first, after.first)) << folder;
    }
  }
  EXPECT_FALSE(platform::StatvfsFreeSpace(-1).has_value());
}

}  // namespace
