// What the program's dialog tests share: a display that records what reaches it and runs
// the test's steps whenever the program waits for input, scripted cards over real
// folders, and a runtime folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/display_driver.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/scripted_card_source.h"

namespace ui_test {

// One call that reached the display.
struct DisplayEvent {
  enum Kind { kCreate, kText, kList } kind;
  HWND window;
  int id;               // the window's control id (kCreate only)
  std::u16string text;  // kCreate, kText
  int selection;        // kList
  RECT rect;            // kCreate
};

// What reached the display since the test began.
std::vector<DisplayEvent> &Events();
// Steps the display runs when the program waits for input, one step a wait; with none
// left, no input comes.
std::vector<std::function<void()>> &WaitSteps();

// The dialog fixture on the recording display, with the program's main dialog procedure.
class UiTest : public test_support::DialogFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  using DialogFixture::AddCard;

  // Adds a card that lists under name, with a file on it, total bytes and half of them
  // free, and a driver that answers with manufacturer "03" and serial "0012ABCD".
  test_support::ScriptedCard &AddCard(const std::string &name, std::uint64_t total,
                                      std::optional<DWORD> serial = 0x12345678);

  // The main dialog from template number, as the program makes it; the test destroys it.
  HWND OpenMainDialog(int number);

  // Destroys the main dialog and takes the quit message its end posts.
  void CloseMainDialog();

  // Delivers what is queued now, as the program's message loop would.
  void DeliverQueued();

  // The user picks position in the card list.
  void Choose(int position);

  std::u16string Caption() const;
  LRESULT Selection() const;
};

}  // namespace ui_test
