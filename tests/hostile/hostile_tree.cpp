#include "tests/hostile/hostile_tree.h"

#include "cardinfo/volume_serial_search.h"

namespace hostile_test {

namespace {

constexpr DWORD kUntouched = 0xDEADBEEF;

std::u16string RootOf(const std::string &card) {
  return u"\\" + std::u16string(card.begin(), card.end());
}

}  // namespace

HostileTree::HostileTree() : recorder_(InstallWalkRecorder(temp_.path().string())), held_(HeldNow()) {}

void HostileTree::TearDown() {
  EXPECT_EQ(HeldNow(), held_) << "a handle or block was left behind";
  platform::UseCardSource(nullptr);
}

void HostileTree::AddCard(const std::string &name, const std::string &folder, DWORD serial) {
  recorder_.cards.push_back(
      test_support::ScriptedCard{{name, temp_.Folder(folder).string(), false}, serial, std::nullopt, false, nullptr});
}

std::vector<std::string> HostileTree::Reached(const std::string &card) {
  recorder_.asked.clear();
  recorder_.answers = [](const std::string &) { return false; };
  DWORD serial = kUntouched;
  test_support::RecordedWalk recorded;
  EXPECT_EQ(FindVolumeSerial(RootOf(card).c_str(), &serial), 0);
  EXPECT_EQ(serial, kUntouched);
  EXPECT_EQ(HeldNow(), held_);
  recorder_.answers = nullptr;
  return Sorted(recorder_.asked);
}

std::optional<DWORD> HostileTree::Found(const std::string &card) {
  recorder_.asked.clear();
  recorder_.answers = nullptr;
  DWORD serial = kUntouched;
  int found = FindVolumeSerial(RootOf(card).c_str(), &serial);
  EXPECT_EQ(HeldNow(), held_);
  if (found != 1) {
    EXPECT_EQ(found, 0);
    EXPECT_EQ(serial, kUntouched);
    return std::nullopt;
  }
  return serial;
}

}  // namespace hostile_test
