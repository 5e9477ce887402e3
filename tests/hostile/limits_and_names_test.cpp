// Long paths, odd names, unreadable folders and special files on a card: the search
// reaches every file it can name within the platform's path limit, each by the name its
// listing gave, never a file that a shortened or misread name would point to, and it
// never waits on a file.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "cardinfo/volume_serial_search.h"
#include "tests/hostile/hostile_tree.h"
#include "tests/support/child_process.h"

namespace hostile_test {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::string>;

std::string Repeat(char c, std::size_t count) {
  return std::string(count, c);
}

// Paths are counted in the platform's characters: "\Card" is 5, each level adds a
// backslash and its name. A path holds at most 259; a listing's pattern adds "\*.*".
TEST_F(HostileTree, PathsPastTheLimitAreSkippedWholeNeverCut) {
  AddCard("Card", "card", kCardSerial);
  const std::string a = Repeat('a', 100);  // "\Card\a..." has 106 characters
  const std::string b = Repeat('b', 100);  // 207
  const std::string ab = "card/" + a + "/" + b + "/";
  const std::string g = Repeat('g', 51);
  temp_.File(ab + Repeat('c', 47) + "/x");  // folder 255, its pattern 259: listed; file 257
  temp_.File(ab + Repeat('e', 48) + "/y");  // folder 256: its pattern does not fit
  temp_.File(ab + g);                       // 259: the longest path there is
  temp_.File(ab + g + "f");                 // 260: cut to 259 it would name the file above
  temp_.File(ab + g + "hhhhhhhhh/z");       // a folder of 268
  // A chain of levels of 21 characters each: level k is a folder of 5 + 21k characters,
  // listed while its pattern fits (k <= 11).
  std::string level = "card";
  Files expected = {ab + Repeat('c', 47) + "/x", ab + g};
  for (int k = 1; k <= 16; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "L%02d%s", k, Repeat('-', 17).c_str());
    level += "/" + std::string(name);
    temp_.File(level + "/f");
    if (k <= 11) expected.push_back(level + "/f");
  }
  EXPECT_EQ(Reached("Card"), Sorted(expected));
  EXPECT_EQ(Found("Card"), kCardSerial);
}

// Names as Linux allows them: bytes that are not UTF-8 (cut sequences, overlong forms,
// encoded surrogates), a backslash, wildcards, a newline, 255 bytes. Beside each name
// that a misreading would turn into another name lies a file of that other name, so a
// misread name shows as a file reached twice.
TEST_F(HostileTree, OddNamesOpenByTheNameTheListingGave) {
  AddCard("C", "c", kCardSerial);
  const Files names = {
      Repeat('n', 255),     // "\C\" + 255 = 258 characters
      "\xE2\x82\xAC",       // one three-byte character
      Repeat('\xFE', 255),  // 255 bytes that are no UTF-8 at all
      "\xFF",               // a stray byte
      "\xED\xB3\xBF",       // U+DCFF encoded: if read as a character, it is the escape of 0xFF
      "back\\slash",        // a backslash, which would split the path
      "back/slash",         // ... into these two components
      "b\xED\xB1\x9Cs",     // U+DC5C encoded: if read as a character, the escape of '\'
      "b\\s",               // ... which names this file
      "o\xC0\xAFp",         // an overlong '/': if decoded, it would split the path
      "o/p",                // ... into these
      "cut\xE2\x82",        // a character cut short
      "*",
      "?",
      "a*b/c",
      "*.*",  // wildcards are names, not patterns, in a path
      "new\nline",
      " lead",
      "trail.",            // a newline, a leading blank, a trailing dot
      "\xF0\x9F\x98\x80",  // four bytes: a surrogate pair
      "sub/Vol:",          // a volume's name is only special right below the card
  };
  Files expected;
  for (const std::string &name : names) {
    temp_.File("c/" + name, name);
    expected.push_back("c/" + name);
  }
  std::string euros;
  for (int i = 0; i < 85; ++i) euros += "\xE2\x82\xAC";  // 255 bytes, 85 characters
  temp_.File("c/" + euros);
  expected.push_back("c/" + euros);
  // "\C\Vol:" names the card's volume, which gives no file information: passed over.
  temp_.File("c/Vol:");

  EXPECT_EQ(Reached("C"), Sorted(expected));
  EXPECT_EQ(Found("C"), kCardSerial);
}

// A FIFO, a socket and a device node are entries of the volume like any other: opening
// one with no access reads nothing and never waits for a writer or a device.
TEST_F(HostileTree, SpecialFilesAreAskedWithoutWaiting) {
  AddCard("Card", "card", kCardSerial);
  fs::path card = temp_.Folder("card");
  ASSERT_EQ(::mkfifo((card / "fifo").c_str(), 0600), 0);
  Files expected = {"card/fifo", "card/socket"};
  int unix = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(unix, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = (card / "socket").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(unix, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  if (::geteuid() == 0 && ::mknod((card / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    expected.push_back("card/device");
  }
  EXPECT_EQ(Reached("Card"), Sorted(expected));
  EXPECT_EQ(Found("Card"), kCardSerial);
  ::close(unix);
}

// What a search in a child process reached, as lines: the files, then "found <n>".
struct ChildSearch {
  Files reached;
  std::optional<DWORD> found;
  bool heldNothing = false;
  std::string failure;
};

// Folders that cannot be read or searched count as empty and the search goes on. Root
// reads every folder, so the search then runs in a child that has dropped to an
// unprivileged user.
TEST_F(HostileTree, UnreadableFoldersCountAsEmpty) {
  AddCard("Card", "card", kCardSerial);
  temp_.File("card/locked/file");
  temp_.File("card/readonly/file");    // readable, not searchable
  temp_.File("card/searchonly/file");  // searchable, not readable
  temp_.File("card/locked-deep/inner/file");
  temp_.File("card/open/file");
  temp_.File("card/nobody-file");  // a file nobody may read still answers: it is not read
  fs::permissions(temp_.path() / "card/nobody-file", fs::perms::none);

  bool root = ::geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  if (root) {
    for (const auto &entry : fs::recursive_directory_iterator(temp_.path())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chown(temp_.path().c_str(), kNobody, kNobody), 0);
  }
  fs::permissions(temp_.path() / "card/locked", fs::perms::none);
  fs::permissions(temp_.path() / "card/readonly", fs::perms::owner_read);
  fs::permissions(temp_.path() / "card/searchonly", fs::perms::owner_exec);
  fs::permissions(temp_.path() / "card/locked-deep/inner", fs::perms::none);

  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  test_support::ChildProcess child = test_support::ChildProcess::Fork([&] {
    ::close(pipeEnds[0]);
    std::ostringstream report;
    if (root && (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)) {
      report << "failure cannot drop to an unprivileged user\n";
    } else {
      ::prctl(PR_SET_DUMPABLE, 1);  // so that the child may read its own /proc/self/fd
      Held before = HeldNow();
      for (const std::string &file : Reached("Card")) report << "file " << file << "\n";
      std::optional<DWORD> found = Found("Card");
      report << "found " << (found ? *found : 0) << "\n";
      report << "held " << (HeldNow() == before ? "nothing" : "something") << "\n";
    }
    std::string text = report.str();
    ssize_t ignored = ::write(pipeEnds[1], text.data(), text.size());
    (void)ignored;
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  ASSERT_TRUE(child.Started());
  ::close(pipeEnds[1]);
  std::string text;
  char chunk[4096];
  ssize_t got;
  while ((got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
  ::close(pipeEnds[0]);
  int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;

  ChildSearch search;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("file ", 0) == 0) search.reached.push_back(line.substr(5));
    if (line.rfind("found ", 0) == 0) search.found = static_cast<DWORD>(std::stoul(line.substr(6)));
    if (line == "held nothing") search.heldNothing = true;
    if (line.rfind("failure ", 0) == 0) search.failure = line.substr(8);
  }
  ASSERT_EQ(search.failure, "");
  EXPECT_EQ(search.reached, (Files{"card/nobody-file", "card/open/file"}));
  EXPECT_EQ(search.found, kCardSerial);
  EXPECT_TRUE(search.heldNothing);
}

}  // namespace
}  // namespace hostile_test
