#include "tests/cardinfo/dialog_fixture.h"

#include "cardinfo/app_values.h"
#include "platform/base/heap_blocks.h"
#include "platform/storage/card_source.h"
#include "resources/resource_ids.h"
#include "tests/support/list_entries.h"

namespace program_test {

namespace {

INT_PTR CALLBACK QuietDialogProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? 1 : 0;
}

}  // namespace

std::u16string Wide(const std::string &text) {
  return std::u16string(text.begin(), text.end());
}

void DialogFixture::SetUp() {
  source_ = &test_support::InstallScriptedCardSource();
  AppInstance = GetModuleHandleW(nullptr);
  UseGerman = 0;
  dialog_ = NewDialog();
  ASSERT_NE(dialog_, nullptr);
  handlesBefore_ = platform::OpenStorageHandleCount();
  blocksBefore_ = platform::LiveHeapBlockCount();
}

HWND DialogFixture::NewDialog() const {
  HRSRC resource = FindResourceW(AppInstance, MAKEINTRESOURCEW(IDD_MAIN_EN), RT_DIALOG);
  HGLOBAL dialogTemplate = resource != nullptr ? LoadResource(AppInstance, resource) : nullptr;
  if (dialogTemplate == nullptr) return nullptr;
  return CreateDialogIndirectParamW(AppInstance, static_cast<LPCDLGTEMPLATEW>(dialogTemplate), nullptr, QuietDialogProc,
                                    0);
}

void DialogFixture::TearDown() {
  if (dialog_ != nullptr) DestroyWindow(dialog_);
  UseGerman = 0;
}

test_support::ScriptedCard &DialogFixture::AddCard(const std::string &name, const std::string &folder) {
  test_support::ScriptedCard card;
  card.entry.name = name;
  card.entry.mountPoint = temp_.Folder(folder).string();
  source_->cards.push_back(card);
  return source_->cards.back();
}

std::u16string DialogFixture::Field(int id) const {
  WCHAR text[300] = {};
  GetWindowTextW(GetDlgItem(dialog_, id), text, 300);
  return text;
}

void DialogFixture::SetField(int id, const std::u16string &text) const {
  SetWindowTextW(GetDlgItem(dialog_, id), text.c_str());
}

std::vector<std::u16string> DialogFixture::ListEntries() const {
  return test_support::ListEntries(GetDlgItem(dialog_, IDC_CARD_LIST));
}

void DialogFixture::ExpectNothingLeftOpen() const {
  EXPECT_EQ(platform::OpenStorageHandleCount(), handlesBefore_);
  EXPECT_EQ(platform::LiveHeapBlockCount(), blocksBefore_);
}

}  // namespace program_test
