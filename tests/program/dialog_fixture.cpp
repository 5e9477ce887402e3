#include "tests/program/dialog_fixture.h"

#include "cardinfo/app_values.h"
#include "platform/card_source.h"
#include "resources/resource_ids.h"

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
  HRSRC resource = FindResourceW(AppInstance, MAKEINTRESOURCEW(IDD_MAIN_EN), RT_DIALOG);
  ASSERT_NE(resource, nullptr);
  HGLOBAL dialogTemplate = LoadResource(AppInstance, resource);
  ASSERT_NE(dialogTemplate, nullptr);
  dialog_ = CreateDialogIndirectParamW(AppInstance, static_cast<LPCDLGTEMPLATEW>(dialogTemplate), nullptr,
                                       QuietDialogProc, 0);
  ASSERT_NE(dialog_, nullptr);
  handlesBefore_ = platform::OpenStorageHandleCount();
  blocksBefore_ = platform::LiveHeapBlockCount();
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
  HWND list = GetDlgItem(dialog_, IDC_CARD_LIST);
  std::vector<std::u16string> entries;
  LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    std::u16string text(static_cast<std::size_t>(length < 0 ? 0 : length) + 1, u'\0');
    SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length < 0 ? 0 : length));
    entries.push_back(text);
  }
  return entries;
}

void DialogFixture::ExpectNothingLeftOpen() const {
  EXPECT_EQ(platform::OpenStorageHandleCount(), handlesBefore_);
  EXPECT_EQ(platform::LiveHeapBlockCount(), blocksBefore_);
}

}  // namespace program_test
