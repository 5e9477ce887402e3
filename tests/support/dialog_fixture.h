// The dialog tests' fixture: a scripted card source over real temporary folders, the
// program-wide values as the program sets them, and a dialog from one of the program's
// templates on the display the test chose (the headless one unless it chose another).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/window_api.h"
#include "resources/resource_ids.h"
#include "tests/support/scripted_card_source.h"

namespace test_support {

// The text of a card name or path as the platform's wide characters (ASCII only).
std::u16string Wide(const std::string &text);

// The five value fields, in the order capacity, free, serial, manufacturer, card id (the
// order the card list empties them).
inline constexpr int kValueFields[] = {IDC_CAPACITY, IDC_FREE, IDC_VOLUME_SERIAL, IDC_MANUFACTURER, IDC_CARD_ID};

class DialogFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A card over a fresh folder <temp>/<folder>; the reference stays valid until the next
  // card is added.
  ScriptedCard &AddCard(const std::string &name, const std::string &folder);

  // The dialog from template number (IDD_MAIN_EN, IDD_MAIN_DE) with procedure, as the
  // program makes it; the fixture destroys it at the end unless the test did.
  HWND OpenDialog(int number, DLGPROC procedure);

  // Another English main dialog on the quiet procedure, which the caller destroys.
  HWND NewDialog() const;

  std::u16string Field(int id) const;
  void SetField(int id, const std::u16string &text) const;
  std::vector<std::u16string> ListEntries() const;
  // The texts of kValueFields.
  std::vector<std::u16string> ValueFields() const;

  // Nothing the calls since the dialog was opened opened or allocated is left behind.
  void ExpectNothingLeftOpen() const;

  TempFolder temp_;
  ScriptedCardSource *source_ = nullptr;
  HWND dialog_ = nullptr;
  std::size_t handlesBefore_ = 0;
  std::size_t blocksBefore_ = 0;
};

// A dialog procedure that does nothing, for the tests that call the program's functions
// on the dialog themselves.
INT_PTR CALLBACK QuietDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The fixture with the English main dialog open on the quiet procedure from the start.
class QuietDialogFixture : public DialogFixture {
 protected:
  void SetUp() override;
};

}  // namespace test_support
