// The report's walk through the dialog over the Linux source of a system tree: what it
// reads, and how often.
#include "report/dialog_walk.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/wide_text.h"
#include "platform/linux/linux_card_source.h"
#include "platform/storage/card_source.h"
#include "report/report_dialog.h"
#include "resources/resource_ids.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_card_source.h"

namespace {

// The Linux source of a tree, counting the free-space questions of each card: every
// display of a card's details asks once.
class CountingSource : public platform::CardSource {
 public:
  explicit CountingSource(const std::string &root) : inner_(platform::MakeLinuxCardSource(root)) {}

  std::map<std::string, int> shown;  // card name: free-space questions

  std::vector<platform::CardEntry> Cards() override { return inner_->Cards(); }
  std::optional<std::uint64_t> MountGeneration() const override { return inner_->MountGeneration(); }
  std::optional<std::uint64_t> MountGenerationNow() override { return inner_->MountGenerationNow(); }
  std::optional<DWORD> VolumeSerial(const platform::CardEntry &card) override { return inner_->VolumeSerial(card); }
  std::optional<platform::FreeSpace> FreeSpaceOf(const platform::CardEntry &card,
                                                 const platform::RootFolder *root) override {
    ++shown[card.name];
    return inner_->FreeSpaceOf(card, root);
  }
  platform::DriverAnswer DeviceRequest(const platform::CardEntry &card, DWORD code, std::span<BYTE> out) override {
    return inner_->DeviceRequest(card, code, out);
  }

 private:
  std::unique_ptr<platform::CardSource> inner_;
};

// A tree whose mount table holds a card in a media folder for each name, in that order
// (each with a file), and the Linux source of it installed, counting.
CountingSource &MountCards(const test_support::TempFolder &temp, const std::vector<std::string> &mounted) {
  std::string table = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n";
  for (std::size_t i = 0; i < mounted.size(); ++i) {
    table += std::to_string(40 + i) + " 22 0:" + std::to_string(60 + i) + " / /media/" + mounted[i] +
             " rw - ext4 /dev/card" + std::to_string(i) + " rw\n";
    temp.File("tree/media/" + mounted[i] + "/photo.jpg");
  }
  temp.File("tree/proc/self/mountinfo", table);
  auto source = std::make_unique<CountingSource>((temp.path() / "tree").string());
  CountingSource &counting = *source;
  platform::UseCardSource(std::move(source));
  return counting;
}

// That the reading holds the cards of those names in that order, each with its facts and
// its details shown once.
void ExpectEachReadOnce(const report::DialogReading &reading, CountingSource &counting,
                        const std::vector<std::string> &names) {
  ASSERT_EQ(reading.cards.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(reading.cards[i].card, BytesToWide(names[i]));
    EXPECT_NE(reading.cards[i].capacity, u"") << names[i];
    EXPECT_EQ(counting.shown[names[i]], 1) << names[i] << "'s details are shown once";
  }
}

// The card that the dialog's preparation showed is read from the fields it left: every
// card's details are shown once, the first card's too.
TEST(DialogWalk, ShowsEveryCardOnceTheFirstOneByThePreparation) {
  test_support::TempFolder temp;
  const std::vector<std::string> names = {"ALPHA", "BRAVO", "CHARLIE"};
  CountingSource &counting = MountCards(temp, names);

  report::MainDialog dialog = report::OpenMainDialog();
  ASSERT_NE(dialog.window, nullptr);
  EXPECT_EQ(counting.shown["ALPHA"], 1) << "the preparation shows the first card";
  report::DialogReading reading = report::ReadDialog(dialog);
  DestroyWindow(dialog.window);

  ExpectEachReadOnce(reading, counting, names);
  platform::UseCardSource(platform::MakeLinuxCardSource("/"));
}

// Whatever order the mount table gives the cards in, each is read once, in the list's
// order, the first one by the preparation: the walk knows the mounted cards by their
// names, also where the enumeration does not give them in the list's order.
TEST(DialogWalk, ReadsEveryCardOnceWhateverOrderTheMountsComeIn) {
  struct OrderCase {
    const char *name;
    std::vector<std::string> mounted;  // in the mount table's order
  };
  const OrderCase cases[] = {
      {"in order", {"ALPHA", "BRAVO", "CHARLIE", "DELTA"}},
      {"reversed", {"DELTA", "CHARLIE", "BRAVO", "ALPHA"}},
      {"one out of order", {"ALPHA", "CHARLIE", "BRAVO", "DELTA"}},
      {"a name that starts another", {"card1", "card10", "card", "card2"}},
  };
  for (const OrderCase &test : cases) {
    SCOPED_TRACE(test.name);
    test_support::TempFolder temp;
    CountingSource &counting = MountCards(temp, test.mounted);

    report::MainDialog dialog = report::OpenMainDialog();
    ASSERT_NE(dialog.window, nullptr);
    report::DialogReading reading = report::ReadDialog(dialog);
    DestroyWindow(dialog.window);

    std::vector<std::string> sorted = test.mounted;
    std::sort(sorted.begin(), sorted.end());
    ExpectEachReadOnce(reading, counting, sorted);
    platform::UseCardSource(platform::MakeLinuxCardSource("/"));
  }
}

// A field that a card's display does not reach is read empty, whatever the card before
// it left there: cards whose storage identification cannot be asked come after cards
// that filled every field, and a card whose volume does not open leaves all five empty.
TEST(DialogWalk, AFieldTheDisplayDoesNotReachIsReadEmpty) {
  struct CardCase {
    const char *name;
    bool opens;       // its folder is there
    bool identified;  // its driver answers the storage identification
  };
  const CardCase cases[] = {
      {"ALPHA", true, true},  {"BRAVO", true, false}, {"CHARLIE", true, true},
      {"DELTA", false, true}, {"ECHO", true, true},   {"FOXTROT", true, false},
  };
  test_support::TempFolder folder;
  test_support::ScriptedCardSource &source = test_support::InstallScriptedCardSource();
  for (const CardCase &test : cases) {
    test_support::ScriptedCard card;
    card.entry.name = test.name;
    card.entry.mountPoint = (folder.path() / test.name).string();
    if (test.opens) folder.File(std::string(test.name) + "/file.txt");
    card.serial = 0x12345678;
    card.freeSpace = platform::FreeSpace{1 << 20, 2 << 20};
    if (test.identified)
      card.driver = test_support::RecordDriver(test_support::MakeStorageIdRecord(0, "03", "0012ABCD"));
    source.cards.push_back(card);
  }

  report::MainDialog dialog = report::OpenMainDialog();
  ASSERT_NE(dialog.window, nullptr);
  report::DialogReading reading = report::ReadDialog(dialog);
  DestroyWindow(dialog.window);

  ASSERT_EQ(reading.cards.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const CardCase &test = cases[i];
    const report::CardFacts &card = reading.cards[i];
    SCOPED_TRACE(test.name);
    EXPECT_EQ(card.card, BytesToWide(test.name));
    EXPECT_EQ(card.capacity.empty(), !test.opens);
    EXPECT_EQ(card.free.empty(), !test.opens);
    EXPECT_EQ(card.serial.empty(), !test.opens);
    EXPECT_EQ(card.manufacturer.empty(), !test.opens || !test.identified);
    EXPECT_EQ(card.cardId.empty(), !test.opens || !test.identified);
  }
  platform::UseCardSource(platform::MakeLinuxCardSource("/"));
}

// A field is read whole whatever its length: the card the preparation showed is read from
// the fields as they stand, here with texts set in every field, of lengths around the room
// a field is first read into (a string's room doubles as it grows) and far beyond it.
TEST(DialogWalk, ReadsFieldsOfEveryLengthWhole) {
  test_support::TempFolder temp;
  temp.File("tree/proc/self/mountinfo",
            "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
            "40 22 0:60 / /media/ALPHA rw - ext4 /dev/card0 rw\n");
  temp.File("tree/media/ALPHA/photo.jpg");
  platform::UseCardSource(platform::MakeLinuxCardSource((temp.path() / "tree").string()));
  const int fields[] = {IDC_CAPACITY, IDC_FREE, IDC_VOLUME_SERIAL, IDC_MANUFACTURER, IDC_CARD_ID};
  for (std::size_t length : {0, 1, 61, 62, 63, 64, 65, 127, 128, 300}) {
    SCOPED_TRACE(length);
    report::MainDialog dialog = report::OpenMainDialog();
    ASSERT_NE(dialog.window, nullptr);
    std::vector<std::u16string> texts;
    for (std::size_t at = 0; at < std::size(fields); ++at) {
      std::u16string text(length, u'a');
      for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char16_t>(u'a' + (i + at) % 26);
      if (length > 0) text.back() = u'Z';  // the last unit, which a cut text lacks
      SetWindowTextW(GetDlgItem(dialog.window, fields[at]), text.c_str());
      texts.push_back(text);
    }
    report::DialogReading reading = report::ReadDialog(dialog);
    DestroyWindow(dialog.window);
    ASSERT_EQ(reading.cards.size(), 1u);
    const report::CardFacts &card = reading.cards[0];
    EXPECT_EQ(card.card, u"ALPHA");
    EXPECT_EQ(card.capacity, texts[0]);
    EXPECT_EQ(card.free, texts[1]);
    EXPECT_EQ(card.serial, texts[2]);
    EXPECT_EQ(card.manufacturer, texts[3]);
    EXPECT_EQ(card.cardId, texts[4]);
  }
  platform::UseCardSource(platform::MakeLinuxCardSource("/"));
}

// A reading that hands each card on and keeps none gives the same facts, card by card,
// as one that keeps them all (each card read into the room of the last, a long name
// before a short one), and names the placeholder only when it read no card.
TEST(DialogWalk, HandsOnTheSameFactsWhetherOrNotItKeepsThem) {
  struct WalkCase {
    const char *name;
    std::vector<std::string> cards;
  };
  const WalkCase cases[] = {
      {"no card", {}},
      {"one card", {"ALPHA"}},
      {"names long and short", {"A", "BRAVO_WITH_A_LONGER_NAME", "C", "DELTA"}},
  };
  // The cards are folders of the disk the tests run on: their free space is the disk's, and
  // is compared only where the disk's free space stood still over both walks.
  auto freeSpace = [](const std::filesystem::path &folder) {
    struct statvfs space {};
    return statvfs(folder.c_str(), &space) == 0 ? static_cast<unsigned long long>(space.f_bavail) * space.f_frsize
                                                : 0ull;
  };
  auto same = [](const report::CardFacts &a, const report::CardFacts &b, bool diskStill) {
    return a.card == b.card && a.capacity == b.capacity && (!diskStill || a.free == b.free) && a.serial == b.serial &&
           a.manufacturer == b.manufacturer && a.cardId == b.cardId;
  };
  for (const WalkCase &walkCase : cases) {
    SCOPED_TRACE(walkCase.name);
    test_support::TempFolder temp;
    std::string table = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n";
    for (std::size_t i = 0; i < walkCase.cards.size(); ++i) {
      table += std::to_string(40 + i) + " 22 0:" + std::to_string(60 + i) + " / /media/" + walkCase.cards[i] +
               " rw - ext4 /dev/card" + std::to_string(i) + " rw\n";
      temp.File("tree/media/" + walkCase.cards[i] + "/photo.jpg");
    }
    temp.File("tree/proc/self/mountinfo", table);
    platform::UseCardSource(platform::MakeLinuxCardSource((temp.path() / "tree").string()));

    std::vector<report::CardFacts> handed[2];
    report::DialogReading readings[2];
    const report::KeepCards modes[2] = {report::KeepCards::kYes, report::KeepCards::kNo};
    const unsigned long long freeBefore = freeSpace(temp.path());
    for (int mode = 0; mode < 2; ++mode) {
      report::MainDialog dialog = report::OpenMainDialog();
      ASSERT_NE(dialog.window, nullptr);
      readings[mode] = report::ReadDialog(
          dialog, modes[mode], {},
          [&](const report::FieldLabels &, const report::CardFacts &card) { handed[mode].push_back(card); });
      DestroyWindow(dialog.window);
    }
    const bool diskStill = freeSpace(temp.path()) == freeBefore;

    ASSERT_EQ(handed[0].size(), walkCase.cards.size());
    ASSERT_EQ(handed[1].size(), walkCase.cards.size());
    ASSERT_EQ(readings[0].cards.size(), walkCase.cards.size()) << "the cards are kept";
    EXPECT_TRUE(readings[1].cards.empty()) << "no card is kept";
    for (std::size_t i = 0; i < walkCase.cards.size(); ++i) {
      EXPECT_EQ(handed[1][i].card, BytesToWide(walkCase.cards[i]));
      EXPECT_NE(handed[1][i].capacity, u"") << walkCase.cards[i];
      EXPECT_TRUE(same(handed[1][i], handed[0][i], diskStill)) << walkCase.cards[i];
      EXPECT_TRUE(same(readings[0].cards[i], handed[0][i], true)) << walkCase.cards[i];
    }
    const std::u16string placeholder = walkCase.cards.empty() ? u"None" : u"";
    EXPECT_EQ(readings[0].placeholder, placeholder);
    EXPECT_EQ(readings[1].placeholder, placeholder);
  }
  platform::UseCardSource(platform::MakeLinuxCardSource("/"));
}

// The Linux source of a tree whose mount table changes once, at the first volume open
// (the storage core asks whether the mounts changed when a volume is opened): by then the
// preparation has filled the card list, and is showing its first card.
class ChangingAtFirstOpen : public CountingSource {
 public:
  ChangingAtFirstOpen(const std::string &root, std::function<void()> change)
      : CountingSource(root), change_(std::move(change)) {}

  std::optional<std::uint64_t> MountGenerationNow() override {
    if (change_) std::exchange(change_, nullptr)();
    return CountingSource::MountGenerationNow();
  }

 private:
  std::function<void()> change_;
};

std::string MediaMounts(const std::vector<std::string> &names) {
  std::string table = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    table += std::to_string(40 + names[i][0]) + " 22 0:" + std::to_string(60 + names[i][0]) + " / /media/" + names[i] +
             " rw - ext4 /dev/card" + names[i] + " rw\n";
  }
  return table;
}

// Cards that go or come while the preparation shows the first card: the walk reads the
// cards mounted after the change, each with its facts, and no card that went.
TEST(DialogWalk, ReadsTheCardsOfMountsChangedWhileThePreparationShowsTheFirst) {
  struct Change {
    const char *label;
    std::vector<std::string> before;
    std::vector<std::string> after;
  };
  const std::vector<Change> changes = {
      {"a card replaced by another", {"ALPHA", "BRAVO"}, {"ALPHA", "CHARLIE"}},
      {"a card removed", {"ALPHA", "BRAVO"}, {"ALPHA"}},
      {"a card added", {"ALPHA", "BRAVO"}, {"ALPHA", "BRAVO", "CHARLIE"}},
      {"the first card removed", {"ALPHA", "BRAVO"}, {"BRAVO"}},
  };
  for (const Change &change : changes) {
    SCOPED_TRACE(change.label);
    test_support::TempFolder temp;
    for (const char *name : {"ALPHA", "BRAVO", "CHARLIE"}) temp.File(std::string("tree/media/") + name + "/photo.jpg");
    std::filesystem::path table = temp.File("tree/proc/self/mountinfo", MediaMounts(change.before));
    platform::UseCardSource(std::make_unique<ChangingAtFirstOpen>(
        (temp.path() / "tree").string(), [&] { std::ofstream(table, std::ios::trunc) << MediaMounts(change.after); }));

    report::MainDialog dialog = report::OpenMainDialog();
    ASSERT_NE(dialog.window, nullptr);
    report::DialogReading reading = report::ReadDialog(dialog);
    DestroyWindow(dialog.window);

    std::vector<std::u16string> read;
    for (const report::CardFacts &card : reading.cards) {
      read.push_back(card.card);
      EXPECT_NE(card.capacity, u"") << WideToBytes(card.card) << " is read with its facts";
    }
    std::vector<std::u16string> expected;
    for (const std::string &name : change.after) expected.push_back(BytesToWide(name));
    EXPECT_EQ(read, expected);
  }
  platform::UseCardSource(platform::MakeLinuxCardSource("/"));
}

// The Linux source of a tree whose mount table changes once, while one card's details are
// shown (at its first free-space question).
class ChangingWhileShown : public CountingSource {
 public:
  ChangingWhileShown(const std::string &root, std::string card, std::function<void()> change)
      : CountingSource(root), card_(std::move(card)), change_(std::move(change)) {}

  std::optional<platform::FreeSpace> FreeSpaceOf(const platform::CardEntry &card,
                                                 const platform::RootFolder *root) override {
    std::optional<platform::FreeSpace> space = CountingSource::FreeSpaceOf(card, root);
    if (card.name == card_ && change_) std::exchange(change_, nullptr)();
    return space;
  }

 private:
  std::string card_;
  std::function<void()> change_;
};

// A card's reading stands while the mount that held it when it was chosen still holds
// it: a change of another mount while it is read costs nothing, and its own mount
// replaced by another (a new id on the same folder) has it read again.
TEST(DialogWalk, ACardIsReadAgainOnlyWhenItsOwnMountChanged) {
  struct Change {
    const char *label;
    std::string line;  // BRAVO's line in the table after the change, or another mount's
    int bravoShown;
  };
  const std::string bravo =
      std::to_string(40 + 'B') + " 22 0:" + std::to_string(60 + 'B') + " / /media/BRAVO rw - ext4 /dev/cardBRAVO rw\n";
  const std::vector<Change> changes = {
      {"another mount came", "99 22 0:99 / /mnt/other rw - tmpfs none rw\n", 1},
      {"the card's mount made read-only", std::string(bravo).replace(bravo.find(" rw -"), 3, " ro"), 1},
      {"the card's mount replaced", "98 22 0:98 / /media/BRAVO rw - ext4 /dev/cardBRAVO2 rw\n", 2},
  };
  for (const Change &change : changes) {
    SCOPED_TRACE(change.label);
    test_support::TempFolder temp;
    for (const char *name : {"ALPHA", "BRAVO", "CHARLIE"}) temp.File(std::string("tree/media/") + name + "/photo.jpg");
    const std::string before = MediaMounts({"ALPHA", "BRAVO", "CHARLIE"});
    std::string after = before;
    if (change.line.find("/media/BRAVO") != std::string::npos) {
      after.replace(after.find(bravo), bravo.size(), change.line);
    } else {
      after += change.line;
    }
    std::filesystem::path table = temp.File("tree/proc/self/mountinfo", before);
    auto source = std::make_unique<ChangingWhileShown>((temp.path() / "tree").string(), "BRAVO",
                                                       [&] { std::ofstream(table, std::ios::trunc) << after; });
    ChangingWhileShown &counting = *source;
    platform::UseCardSource(std::move(source));

    report::MainDialog dialog = report::OpenMainDialog();
    ASSERT_NE(dialog.window, nullptr);
    report::DialogReading reading = report::ReadDialog(dialog);
    DestroyWindow(dialog.window);

    std::vector<std::u16string> read;
    for (const report::CardFacts &card : reading.cards) read.push_back(card.card);
    EXPECT_EQ(read, (std::vector<std::u16string>{u"ALPHA", u"BRAVO", u"CHARLIE"}));
    EXPECT_EQ(counting.shown["BRAVO"], change.bravoShown);
    EXPECT_EQ(counting.shown["CHARLIE"], 1);
  }
  platform::UseCardSource(platform::MakeLinuxCardSource("/"));
}

// Three cards stay mounted while other folders are mounted and unmounted without pause:
// each card is read once, with its facts, however often the mount table changes. Real
// mounts, in a mount name space of the test's own.
constexpr int kCannotMount = 77;

// top: a folder of a disk's file system (a tmpfs's folders are no cards).
int ReadCardsUnderMountChurn(const std::string &top) {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return kCannotMount;
  }
  const std::vector<std::string> names = {"CHURN_ONE", "CHURN_TWO", "CHURN_THREE"};
  // A folder of its own over /media, and below it the cards: folders of the disk top
  // lies on, bound there.
  ::mkdir((top + "/media").c_str(), 0755);
  if (::mount((top + "/media").c_str(), "/media", nullptr, MS_BIND, nullptr) != 0) return kCannotMount;
  for (const std::string &name : names) {
    ::mkdir((top + "/" + name).c_str(), 0755);
    std::ofstream(top + "/" + name + "/photo.jpg") << "x";
    ::mkdir(("/media/" + name).c_str(), 0755);
    if (::mount((top + "/" + name).c_str(), ("/media/" + name).c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return kCannotMount;
    }
  }
  // Folders of their own file systems, each remounted read-only and back without pause
  // by a process of its own: each change shows in the table.
  constexpr int kStorms = 4;
  int started[2];
  if (::pipe(started) != 0) return kCannotMount;
  std::vector<test_support::ChildProcess> stormers;
  for (int i = 0; i < kStorms; ++i) {
    const std::string storm = top + "/storm" + std::to_string(i);
    ::mkdir(storm.c_str(), 0755);
    if (::mount("storm", storm.c_str(), "tmpfs", 0, "size=64k") != 0) return kCannotMount;
    stormers.push_back(test_support::ChildProcess::Fork([&storm, &started] {
      for (unsigned turn = 0;; ++turn) {
        ::mount(nullptr, storm.c_str(), nullptr, MS_REMOUNT | (turn % 2 == 0 ? MS_RDONLY : 0), "size=64k");
        if (turn == 1) ::close(started[1]);
      }
      return 0;
    }));
  }
  ::close(started[1]);
  char ignored = 0;
  (void)::read(started[0], &ignored, 1);  // the storm is under way
  platform::UseCardSource(platform::MakeLinuxCardSource("/"));
  report::MainDialog dialog = report::OpenMainDialog();
  report::DialogReading reading;
  if (dialog.window != nullptr) {
    reading = report::ReadDialog(dialog);
    DestroyWindow(dialog.window);
  }
  for (test_support::ChildProcess &stormer : stormers) stormer.Kill();
  int found = 0;
  for (const report::CardFacts &card : reading.cards) {
    for (const std::string &name : names) {
      if (card.card == BytesToWide(name) && !card.capacity.empty()) ++found;
    }
  }
  return found == static_cast<int>(names.size()) ? 0 : 1;
}

TEST(DialogWalk, CardsThatStayMountedAreReadWhileOtherMountsChurn) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  // The folders lie where the test runs, in the build tree, on a disk: /tmp may be a tmpfs.
  std::string top = (std::filesystem::current_path() / "memvista-churn-XXXXXX").string();
  ASSERT_NE(::mkdtemp(top.data()), nullptr) << std::strerror(errno);
  test_support::ChildProcess child = test_support::ChildProcess::Fork([&top] {
    ::alarm(120);
    return ReadCardsUnderMountChurn(top);
  });
  ASSERT_TRUE(child.Started());
  int status = child.Wait();
  // The child's mounts went with its mount name space.
  std::filesystem::remove_all(top);
  ASSERT_FALSE(WIFSIGNALED(status)) << "the walk did not end in two minutes";
  if (WEXITSTATUS(status) == kCannotMount) GTEST_SKIP() << "no mount name space of its own: " << std::strerror(EPERM);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a card that stayed mounted was not read with its facts";
}

// The Linux source of the running system, as the report uses it (every root it opens
// checked against its mount), with one change of the mounts at the first free-space
// question of one card, while that card is read.
class ChangingWhileRead : public platform::CardSource {
 public:
  ChangingWhileRead(std::string card, std::function<void()> change)
      : inner_(platform::MakeLinuxCardSource("/")), card_(std::move(card)), change_(std::move(change)) {}

  std::vector<platform::CardEntry> Cards() override { return inner_->Cards(); }
  std::optional<std::uint64_t> MountGeneration() const override { return inner_->MountGeneration(); }
  std::optional<std::uint64_t> MountGenerationNow() override { return inner_->MountGenerationNow(); }
  platform::UniqueFd WatchMounts() override { return inner_->WatchMounts(); }
  std::optional<DWORD> VolumeSerial(const platform::CardEntry &card) override { return inner_->VolumeSerial(card); }
  platform::CardRootFolder OpenRoot(const platform::CardEntry &card) override { return inner_->OpenRoot(card); }
  bool ChecksRoots() override { return inner_->ChecksRoots(); }
  std::optional<platform::FreeSpace> FreeSpaceOf(const platform::CardEntry &card,
                                                 const platform::RootFolder *root) override {
    std::optional<platform::FreeSpace> space = inner_->FreeSpaceOf(card, root);
    if (card.name == card_ && change_) std::exchange(change_, nullptr)();
    return space;
  }
  platform::DriverAnswer DeviceRequest(const platform::CardEntry &card, DWORD code, std::span<BYTE> out) override {
    return inner_->DeviceRequest(card, code, out);
  }

 private:
  std::unique_ptr<platform::CardSource> inner_;
  std::string card_;
  std::function<void()> change_;
};

// Real cards (folders of a disk's file system bound below /media) in a mount name space
// of the test's own; while CARD_B is read, CARD_C is unmounted or CARD_E mounted. The
// names read with their facts, one a line, go to the pipe; or kCannotMount.
int ReadCardsChangedWhileOneIsRead(const std::string &top, bool unmount, int out) {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return kCannotMount;
  }
  ::mkdir((top + "/media").c_str(), 0755);
  if (::mount((top + "/media").c_str(), "/media", nullptr, MS_BIND, nullptr) != 0) return kCannotMount;
  auto bind = [&top](const std::string &name) {
    ::mkdir((top + "/" + name).c_str(), 0755);
    std::ofstream(top + "/" + name + "/photo.jpg") << "x";
    ::mkdir(("/media/" + name).c_str(), 0755);
    return ::mount((top + "/" + name).c_str(), ("/media/" + name).c_str(), nullptr, MS_BIND, nullptr) == 0;
  };
  for (const char *name : {"CARD_A", "CARD_B", "CARD_C", "CARD_D"}) {
    if (!bind(name)) return kCannotMount;
  }
  platform::UseCardSource(std::make_unique<ChangingWhileRead>("CARD_B", [&] {
    if (unmount) {
      ::umount2("/media/CARD_C", MNT_DETACH);
    } else {
      bind("CARD_E");
    }
  }));
  report::MainDialog dialog = report::OpenMainDialog();
  if (dialog.window == nullptr) return 1;
  report::DialogReading reading = report::ReadDialog(dialog);
  DestroyWindow(dialog.window);
  // Cards of the machine outside /media (another program's, another test's) are passed over.
  std::string read;
  for (const report::CardFacts &card : reading.cards) {
    if (!WideToBytes(card.card).starts_with("CARD_")) continue;
    read += WideToBytes(card.card) + (card.capacity.empty() ? " without facts" : "") + "\n";
  }
  return ::write(out, read.data(), read.size()) == static_cast<ssize_t>(read.size()) ? 0 : 1;
}

// On the running system, where each card's root is checked to be its own mount's: a card
// unmounted before its turn is not read, and a card mounted during the walk is read after
// the others, each with its facts.
TEST(DialogWalk, ReadsTheCardsOfRealMountsChangedDuringTheWalk) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  struct Change {
    const char *label;
    bool unmount;
    const char *read;
  };
  const Change changes[] = {
      {"a card unmounted before its turn", true, "CARD_A\nCARD_B\nCARD_D\n"},
      {"a card mounted during the walk", false, "CARD_A\nCARD_B\nCARD_C\nCARD_D\nCARD_E\n"},
  };
  for (const Change &change : changes) {
    SCOPED_TRACE(change.label);
    // The folders lie where the test runs, in the build tree, on a disk: /tmp may be a tmpfs.
    std::string top = (std::filesystem::current_path() / "memvista-walk-XXXXXX").string();
    ASSERT_NE(::mkdtemp(top.data()), nullptr) << std::strerror(errno);
    int names[2];
    ASSERT_EQ(::pipe(names), 0) << std::strerror(errno);
    test_support::ChildProcess child = test_support::ChildProcess::Fork([&] {
      ::alarm(120);
      ::close(names[0]);
      return ReadCardsChangedWhileOneIsRead(top, change.unmount, names[1]);
    });
    ::close(names[1]);
    ASSERT_TRUE(child.Started());
    std::string read;
    char buffer[256];
    for (ssize_t now; (now = ::read(names[0], buffer, sizeof buffer)) > 0;) read.append(buffer, now);
    ::close(names[0]);
    int status = child.Wait();
    std::filesystem::remove_all(top);
    ASSERT_FALSE(WIFSIGNALED(status)) << "the walk did not end in two minutes";
    if (WEXITSTATUS(status) == kCannotMount) GTEST_SKIP() << "no mount name space of its own";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read, change.read);
  }
}

}  // namespace
