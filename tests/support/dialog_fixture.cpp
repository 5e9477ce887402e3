#include "tests/support/dialog_fixture.h"

#include "cardinfo/app_values.h"
#include "platform/base/heap_blocks.h"
#include "platform/storage/card_source.h"
#include "tests/support/list_entries.h"

namespace test_support {

std::u16string Wide(const std::string &text) {
  return std::u16string(text.begin(), text.end());
}

INT_PTR CALLBACK QuietDialogProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? 1 : 0;
}

void QuietDialogFixture::SetUp() {
  DialogFixture::SetUp();
  ASSERT_NE(OpenDialog(IDD_MAIN_EN, QuietDialogProc), nullptr);
}

void DialogFixture::SetUp() {
  source_ = &InstallScriptedCardSource();
  AppInstance = GetModuleHandleW(nullptr);
  UseGerman = 0;
}

void DialogFixture::TearDown() {
  if (dialog_ != nullptr && IsWindow(dialog_)) DestroyWindow(dialog_);
  dialog_ = nullptr;
  UseGerman = 0;
}

ScriptedCard &DialogFixture::AddCard(const std::string &name, const std::string &folder) {
  ScriptedCard card;
  card.entry.name = name;
  card.entry.mountPoint = temp_.Folder(folder).string();
  source_->cards.push_back(card);
  return source_->cards.back();
}

HWND DialogFixture::OpenDialog(int number, DLGPROC procedure) {
  HRSRC found = FindResourceW(AppInstance, MAKEINTRESOURCEW(static_cast<UINT_PTR>(number)), RT_DIALOG);
  HGLOBAL loaded = found != nullptr ? LoadResource(AppInstance, found) : nullptr;
  dialog_ = loaded != nullptr
                ? CreateDialogIndirectParamW(AppInstance, static_cast<LPCDLGTEMPLATEW>(loaded), nullptr, procedure, 0)
                : nullptr;
  handlesBefore_ = platform::OpenStorageHandleCount();
  blocksBefore_ = platform::LiveHeapBlockCount();
  return dialog_;
}

HWND DialogFixture::NewDialog() const {
  HRSRC resource = FindResourceW(AppInstance, MAKEINTRESOURCEW(IDD_MAIN_EN), RT_DIALOG);
  HGLOBAL dialogTemplate = resource != nullptr ? LoadResource(AppInstance, resource) : nullptr;
  if (dialogTemplate == nullptr) return nullptr;
  return CreateDialogIndirectParamW(AppInstance, static_cast<LPCDLGTEMPLATEW>(dialogTemplate), nullptr, QuietDialogProc,
                                    0);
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

std::vector<std::u16string> DialogFixture::ValueFields() const {
  std::vector<std::u16string> texts;
  for (int id : kValueFields) texts.push_back(Field(id));
  return texts;
}

void DialogFixture::ExpectNothingLeftOpen() const {
  EXPECT_EQ(platform::OpenStorageHandleCount(), handlesBefore_);
  EXPECT_EQ(platform::LiveHeapBlockCount(), blocksBefore_);
}

}  // namespace test_support
