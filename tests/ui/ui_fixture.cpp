#include "tests/ui/ui_fixture.h"

#include <sys/stat.h>

#include <cstdlib>

#include "cardinfo/app_values.h"
#include "platform/base/text_format.h"
#include "platform/window/headless_driver.h"
#include "platform/window_api.h"
#include "resources/resource_ids.h"
#include "tests/ui/child_process.h"
#include "ui/main_dialog.h"

namespace ui_test {

namespace {

const platform::DisplayDriver &Headless() {
  return platform::HeadlessDisplayDriver();
}

// The headless display, with every call that shows something recorded and the test's
// steps run in place of waiting for input.
const platform::DisplayDriver *RecordingDriver() {
  static const platform::DisplayDriver driver = [] {
    platform::DisplayDriver recording = Headless();
    recording.name = "recording";
    recording.createWindow = [](HWND window, const platform::WindowView &view) {
      Events().push_back({DisplayEvent::kCreate, window, view.id, std::u16string(view.text), -1, view.rect});
      if (Headless().createWindow != nullptr) Headless().createWindow(window, view);
    };
    recording.setWindowText = [](HWND window, std::u16string_view text) {
      Events().push_back({DisplayEvent::kText, window, 0, std::u16string(text), -1, {}});
      if (Headless().setWindowText != nullptr) Headless().setWindowText(window, text);
    };
    recording.listChanged = [](HWND window, std::span<const std::u16string> entries, int selection) {
      Events().push_back({DisplayEvent::kList, window, 0, u"", selection, {}});
      if (Headless().listChanged != nullptr) Headless().listChanged(window, entries, selection);
    };
    recording.waitForInput = [] {
      std::vector<std::function<void()>> &steps = WaitSteps();
      if (steps.empty()) return false;
      std::function<void()> step = std::move(steps.front());
      steps.erase(steps.begin());
      step();
      return true;
    };
    return recording;
  }();
  return &driver;
}

}  // namespace

std::vector<DisplayEvent> &Events() {
  static std::vector<DisplayEvent> events;
  return events;
}

std::vector<std::function<void()>> &WaitSteps() {
  static std::vector<std::function<void()>> steps;
  return steps;
}

void UiTest::SetUp() {
  // Windows of every program on this machine are found through this folder; one of the
  // test's own keeps other copies out.
  DialogFixture::SetUp();
  ui_test::UseOwnRuntimeFolder(temp_);
  setenv("LC_ALL", "C", 1);

  Events().clear();
  WaitSteps().clear();
  platform::UseDisplayDriver(RecordingDriver());
  platform::SetHeadlessScreenSize(platform::kDefaultHeadlessScreen.width, platform::kDefaultHeadlessScreen.height);

  FormatText(AppTitle, kAppTitleSize, u"Memvista v1.00");
}

void UiTest::TearDown() {
  CloseMainDialog();
  WaitSteps().clear();
  platform::UseDisplayDriver(nullptr);
  DialogFixture::TearDown();
}

test_support::ScriptedCard &UiTest::AddCard(const std::string &name, std::uint64_t total, std::optional<DWORD> serial) {
  test_support::ScriptedCard card;
  card.entry.name = name;
  card.entry.mountPoint = temp_.Folder("cards/" + name).string();
  temp_.File("cards/" + name + "/file.txt");
  card.serial = serial;
  card.freeSpace = platform::FreeSpace{total / 2, total};
  card.driver = test_support::RecordDriver(test_support::MakeStorageIdRecord(0, "03", "0012ABCD"));
  source_->cards.push_back(std::move(card));
  return source_->cards.back();
}

HWND UiTest::OpenMainDialog(int number) {
  return OpenDialog(number, MainDialogProc);
}

void UiTest::CloseMainDialog() {
  if (dialog_ == nullptr || !IsWindow(dialog_)) return;
  DestroyWindow(dialog_);
  // The dialog's end posts the quit message; take it so that a later message loop does
  // not end at once.
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) != 0) DispatchMessageW(&message);
  dialog_ = nullptr;
}

void UiTest::DeliverQueued() {
  // A marker posted last: everything before it has been delivered once it comes out.
  constexpr UINT kMarker = 0x8000;
  PostMessageW(dialog_, kMarker, 0, 0);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) != 0) {
    if (message.message == kMarker) return;
    if (!IsDialogMessageW(dialog_, &message)) DispatchMessageW(&message);
  }
  ADD_FAILURE() << "the quit message came while delivering";
}

void UiTest::Choose(int position) {
  platform::ReportUserSelection(GetDlgItem(dialog_, IDC_CARD_LIST), position);
  DeliverQueued();
}

std::u16string UiTest::Caption() const {
  WCHAR text[64] = {};
  GetWindowTextW(dialog_, text, 64);
  return text;
}

LRESULT UiTest::Selection() const {
  return SendMessageW(GetDlgItem(dialog_, IDC_CARD_LIST), CB_GETCURSEL, 0, 0);
}

}  // namespace ui_test
