#include <string>
#include <vector>

#include "platform/storage_api.h"
#include "platform/window/module_resources.h"
#include "platform/window/window_reading.h"
#include "resources/app_icon.h"
#include "resources/resource_ids.h"
#include "tests/window/recording_dialog.h"

namespace window_test {
namespace {

struct ExpectedControl {
  WORD id;
  DialogItemClass itemClass;
  DWORD style;
  short x, y, cx, cy;
  std::u16string english;
  std::u16string german;
};

// The last line holds the web address that the build names, none by default.
const std::u16string kWeb = u"" MEMVISTA_WEB_ADDRESS;

const std::vector<ExpectedControl> kMainDialog = {
    {1013, DialogItemClass::kComboBox, 0x50000103, 60, 7, 60, 39, u"", u""},
    {0xFFFF, DialogItemClass::kStatic, 0x50020002, 25, 8, 34, 8, u"Drive:", u"Laufwerk:"},
    {0xFFFF, DialogItemClass::kStatic, 0x50020002, 7, 45, 52, 8, u"Manufacturer:", u"Hersteller:"},
    {0xFFFF, DialogItemClass::kStatic, 0x50020002, 7, 54, 52, 8, u"Card identifier:", u"Kartennummer:"},
    {0xFFFF, DialogItemClass::kStatic, 0x50020002, 25, 19, 34, 8, u"Memory:", u"Speicher:"},
    {0xFFFF, DialogItemClass::kStatic, 0x50020002, 25, 27, 34, 8, u"Free:", u"Frei:"},
    {0xFFFF, DialogItemClass::kStatic, 0x50020002, 7, 36, 52, 8, u"Serial number:", u"Seriennummer:"},
    {1016, DialogItemClass::kStatic, 0x50020000, 61, 19, 59, 8, u"", u""},
    {1017, DialogItemClass::kStatic, 0x50020000, 61, 27, 59, 8, u"", u""},
    {0xFFFF, DialogItemClass::kStatic, 0x50000003, 7, 7, 20, 20, u"", u""},
    {1018, DialogItemClass::kStatic, 0x50020000, 61, 36, 59, 8, u"", u""},
    {1014, DialogItemClass::kStatic, 0x50020000, 61, 45, 59, 8, u"", u""},
    {1020, DialogItemClass::kStatic, 0x50020000, 61, 54, 59, 8, u"", u""},
    {1015, DialogItemClass::kStatic, 0x50020001, 7, 65, 113, 8, u"", u""},
    {0xFFFF, DialogItemClass::kStatic, 0x50020001, 7, 74, 113, 8, kWeb, kWeb},
};

TEST(MainDialogTemplates, HoldTheLayoutInBothLanguages) {
  for (int number : {IDD_MAIN_EN, IDD_MAIN_DE}) {
    SCOPED_TRACE(number);
    const DLGTEMPLATE *dialog = LoadTemplate(number);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->style, 0x00C800C0u);
    EXPECT_EQ(dialog->extendedStyle, 0u);
    EXPECT_EQ(dialog->x, 0);
    EXPECT_EQ(dialog->y, 0);
    EXPECT_EQ(dialog->cx, 126);
    EXPECT_EQ(dialog->cy, 90);
    EXPECT_EQ(std::u16string(dialog->caption), u"");
    EXPECT_EQ(std::u16string(dialog->fontName), u"System");
    EXPECT_EQ(dialog->pointSize, 10);
    EXPECT_EQ(dialog->language, number == IDD_MAIN_EN ? 0x0809 : 0x0407);
    ASSERT_EQ(dialog->items.size(), kMainDialog.size());
    for (std::size_t at = 0; at < kMainDialog.size(); ++at) {
      SCOPED_TRACE(at + 1);
      const DialogItem &item = dialog->items[at];
      const ExpectedControl &expected = kMainDialog[at];
      EXPECT_EQ(item.id, expected.id);
      EXPECT_EQ(item.itemClass, expected.itemClass);
      EXPECT_EQ(item.style, expected.style);
      EXPECT_EQ(item.extendedStyle, 0u);
      EXPECT_EQ((std::vector<short>{item.x, item.y, item.cx, item.cy}),
                (std::vector<short>{expected.x, expected.y, expected.cx, expected.cy}));
      bool isIcon = (item.style & 0x1F) == SS_ICON && item.itemClass == DialogItemClass::kStatic;
      EXPECT_EQ(item.iconNumber, isIcon ? IDI_APP : 0);
      if (isIcon) {
        EXPECT_EQ(item.text, nullptr);
      } else {
        ASSERT_NE(item.text, nullptr);
        EXPECT_EQ(std::u16string(item.text), number == IDD_MAIN_EN ? expected.english : expected.german);
      }
    }
  }
}

TEST(ProgramResources, ServeTemplatesAndIconByNumberOnly) {
  HMODULE program = GetModuleHandleW(nullptr);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(GetModuleHandleW(u"other.dll"), nullptr);
  SetLastError(0);
  EXPECT_EQ(FindResourceW(program, MAKEINTRESOURCEW(112), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResourceW(program, MAKEINTRESOURCEW(IDD_MAIN_EN), RT_STRING), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_EQ(FindResourceW(program, MAKEINTRESOURCEW(IDD_MAIN_EN), RT_GROUP_ICON), nullptr);
  EXPECT_EQ(FindResourceW(program, u"MAIN", RT_DIALOG), nullptr);
  EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(0x1234), MAKEINTRESOURCEW(IDD_MAIN_EN), RT_DIALOG), nullptr);
  EXPECT_EQ(LoadResource(program, reinterpret_cast<HRSRC>(0x1234)), nullptr);

  HRSRC icon = FindResourceW(program, MAKEINTRESOURCEW(IDI_APP), RT_GROUP_ICON);
  const auto *image = static_cast<const IconImage *>(LoadResource(program, icon));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 24);
  EXPECT_EQ(image->height, 24);
  int drawn = 0;
  for (int at = 0; at < 24 * 24; ++at) drawn += image->mask[at];
  EXPECT_GT(drawn, 24 * 24 / 3) << "the picture is mostly transparent";
  EXPECT_LT(drawn, 24 * 24) << "the picture has no transparent corner";
}

TEST(ProgramResources, LoadStringCopiesWithinTheCapacity) {
  HMODULE program = GetModuleHandleW(nullptr);
  WCHAR buffer[10] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
  EXPECT_EQ(LoadStringW(program, IDS_NONE_DE, buffer, 10), 4);
  EXPECT_EQ(std::u16string(buffer), u"Kein");
  EXPECT_EQ(LoadStringW(program, IDS_MANUFACTURER_BASE + 28, buffer, 5), 4);
  EXPECT_EQ(std::u16string(buffer), u"Tran");
  EXPECT_EQ(LoadStringW(program, 9999, buffer, 10), 0);
  EXPECT_EQ(buffer[0], 0);
  buffer[0] = u'#';
  EXPECT_EQ(LoadStringW(reinterpret_cast<HINSTANCE>(0x1234), IDS_NONE_EN, buffer, 10), 0);
  EXPECT_EQ(buffer[0], 0);
}

class DialogTest : public HeadlessDialogTest {};

TEST_F(DialogTest, CreationSendsInitDialogWithTheControlsInPlace) {
  static std::vector<HWND> seenControls;
  seenControls.clear();
  auto procedure = [](HWND window, UINT message, WPARAM first, LPARAM second) -> INT_PTR {
    if (message == WM_INITDIALOG) {
      seenControls.push_back(GetDlgItem(window, IDC_CARD_LIST));
      seenControls.push_back(GetDlgItem(window, IDC_ABOUT));
    }
    return RecordingDialogProc(window, message, first, second);
  };
  HWND dialog =
      CreateDialogIndirectParamW(GetModuleHandleW(nullptr), LoadTemplate(IDD_MAIN_DE), nullptr, procedure, 77);
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, WM_INITDIALOG);
  EXPECT_EQ(calls[0].window, dialog);
  EXPECT_EQ(calls[0].second, 77);
  ASSERT_EQ(seenControls.size(), 2u);
  EXPECT_NE(seenControls[0], nullptr);
  EXPECT_NE(seenControls[1], nullptr);
  EXPECT_EQ(GetDlgItem(dialog, IDC_CARD_LIST), seenControls[0]);

  WCHAR text[32];
  HWND first = GetDlgItem(dialog, IDC_STATIC);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetWindowTextW(first, text, 32), 9);
  EXPECT_EQ(std::u16string(text), u"Laufwerk:") << "the first control without an id";
  EXPECT_EQ(GetDlgItem(dialog, 4242), nullptr);
  EXPECT_EQ(GetDlgItem(GetDlgItem(dialog, IDC_ABOUT), IDC_ABOUT), nullptr) << "controls have no children";
  DestroyWindow(dialog);
}

// An item is the first child of its id, however the lookups of ids that share a slot of
// the found places come in turn, and once a child goes its place is the next child of its
// id, or none.
TEST_F(DialogTest, AnItemIsTheFirstLiveChildOfItsIdAfterLookupsAndDestructions) {
  HWND dialog = MakeDialog();
  WCHAR text[32];
  const int ids[] = {IDC_ABOUT, IDC_STATIC, IDC_CAPACITY, IDC_FREE, IDC_CARD_LIST, IDC_CARD_ID};
  std::vector<HWND> first;
  for (int id : ids) first.push_back(GetDlgItem(dialog, id));
  for (HWND item : first) ASSERT_NE(item, nullptr);
  for (int round = 0; round < 3; ++round) {
    for (std::size_t at = 0; at < std::size(ids); ++at) {
      std::size_t turn = (at * 5 + static_cast<std::size_t>(round)) % std::size(ids);
      EXPECT_EQ(GetDlgItem(dialog, ids[turn]), first[turn]) << ids[turn];
    }
  }
  // The first caption goes: the next child without an id of its own takes its place.
  ASSERT_EQ(GetWindowTextW(first[1], text, 32), 6);
  EXPECT_EQ(std::u16string(text), u"Drive:");
  ASSERT_TRUE(DestroyWindow(first[1]));
  HWND next = GetDlgItem(dialog, IDC_STATIC);
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next, first[1]);
  EXPECT_GT(GetWindowTextW(next, text, 32), 0);
  EXPECT_NE(std::u16string(text), u"Drive:");
  EXPECT_EQ(GetDlgItem(dialog, IDC_CAPACITY), first[2]) << "the children after it moved up";
  ASSERT_TRUE(DestroyWindow(first[2]));
  EXPECT_EQ(GetDlgItem(dialog, IDC_CAPACITY), nullptr);
  EXPECT_EQ(GetDlgItem(dialog, IDC_ABOUT), first[0]);
  DestroyWindow(dialog);
}

TEST_F(DialogTest, DialogUnitsBecomePixelsFromTheBaseUnits) {
  platform::SetHeadlessScreenSize(1000, 700);
  HWND dialog = MakeDialog();
  // The headless base units are 8 x 16: a horizontal unit is 2 pixels, a vertical one 2.
  struct Case {
    HWND window;
    RECT expected;
  } const cases[] = {
      {dialog, {0, 0, 252, 180}},
      {GetDlgItem(dialog, IDC_CARD_LIST), {120, 14, 240, 92}},
      {GetDlgItem(dialog, IDC_CAPACITY), {122, 38, 240, 54}},
      {GetDlgItem(dialog, IDC_ABOUT), {14, 130, 240, 146}},
  };
  for (const Case &one : cases) {
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(one.window, &rect));
    EXPECT_EQ((std::vector<LONG>{rect.left, rect.top, rect.right, rect.bottom}),
              (std::vector<LONG>{one.expected.left, one.expected.top, one.expected.right, one.expected.bottom}));
  }
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1000);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 700);

  // Moving the dialog carries its controls along on the screen.
  ASSERT_TRUE(SetWindowPos(dialog, HWND_TOP, (1000 - 252) / 2, 0, 252, 180, SWP_SHOWWINDOW));
  RECT moved{};
  GetWindowRect(dialog, &moved);
  EXPECT_EQ(moved.left, 374);
  EXPECT_EQ(moved.right, 626);
  GetWindowRect(GetDlgItem(dialog, IDC_CARD_LIST), &moved);
  EXPECT_EQ(moved.left, 374 + 120);
  EXPECT_EQ(moved.top, 14);
  EXPECT_TRUE(ShowWindow(dialog, SW_SHOWNORMAL)) << "SWP_SHOWWINDOW showed it";
}

TEST_F(DialogTest, TextsPassThroughEveryRoute) {
  HWND dialog = MakeDialog();
  HWND field = GetDlgItem(dialog, IDC_MANUFACTURER);
  WCHAR text[8];

  EXPECT_TRUE(SetWindowTextW(field, u"SanDisk"));
  EXPECT_EQ(SendMessageW(field, WM_GETTEXTLENGTH, 0, 0), 7);
  EXPECT_EQ(GetWindowTextW(field, text, 8), 7);
  EXPECT_EQ(std::u16string(text), u"SanDisk");
  EXPECT_EQ(GetWindowTextW(field, text, 4), 3) << "cut to the capacity";
  EXPECT_EQ(std::u16string(text), u"San");

  EXPECT_EQ(SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Kein")), TRUE);
  EXPECT_EQ(SendMessageW(field, WM_GETTEXT, 8, reinterpret_cast<LPARAM>(text)), 4);
  EXPECT_EQ(std::u16string(text), u"Kein");
  EXPECT_TRUE(SetWindowTextW(field, nullptr));
  EXPECT_EQ(GetWindowTextW(field, text, 8), 0);
  // Emptied and filled again, by either route: the field holds the last text alone.
  EXPECT_TRUE(SetWindowTextW(field, u"SanDisk"));
  EXPECT_TRUE(SetWindowTextW(field, u""));
  EXPECT_EQ(SendMessageW(field, WM_GETTEXTLENGTH, 0, 0), 0);
  EXPECT_EQ(GetWindowTextW(field, text, 8), 0);
  EXPECT_EQ(std::u16string(text), u"");
  EXPECT_EQ(SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"")), TRUE);
  EXPECT_EQ(SendMessageW(field, WM_GETTEXTLENGTH, 0, 0), 0);
  EXPECT_TRUE(SetWindowTextW(field, u"Ab"));
  EXPECT_EQ(GetWindowTextW(field, text, 8), 2);
  EXPECT_EQ(std::u16string(text), u"Ab");

  // The dialog's caption, through a message to the dialog, does not bother its procedure.
  calls.clear();
  SendMessageW(dialog, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Memvista v1.00"));
  EXPECT_TRUE(calls.empty());
  WCHAR caption[20];
  EXPECT_EQ(GetWindowTextW(dialog, caption, 20), 14);
}

TEST_F(DialogTest, DestroyingTellsTheProcedureAndTakesTheChildren) {
  HWND dialog = MakeDialog();
  HWND list = GetDlgItem(dialog, IDC_CARD_LIST);
  HWND about = GetDlgItem(dialog, IDC_ABOUT);
  PostMessageW(list, WM_NULL, 0, 0);
  calls.clear();
  ASSERT_TRUE(DestroyWindow(dialog));
  std::vector<Call> destroys = CallsOf(WM_DESTROY);
  ASSERT_EQ(destroys.size(), 1u);
  EXPECT_EQ(destroys[0].window, dialog);
  EXPECT_TRUE(destroys[0].windowExisted) << "WM_DESTROY comes while the window is still there";
  for (HWND gone : {dialog, list, about}) EXPECT_FALSE(IsWindow(gone));

  // The queued message of the gone list is dropped; the quit posted on destroy stays.
  MSG message{};
  EXPECT_EQ(GetMessageW(&message, nullptr, 0, 0), 0);
  EXPECT_EQ(message.wParam, static_cast<WPARAM>(quitCodeOnDestroy));
}

TEST_F(DialogTest, GoneAndInvalidHandlesFailCleanly) {
  HWND dialog = MakeDialog();
  HWND list = GetDlgItem(dialog, IDC_CARD_LIST);
  DestroyWindow(dialog);
  for (HWND bad : {dialog, list, static_cast<HWND>(nullptr), reinterpret_cast<HWND>(0x10000),
                   reinterpret_cast<HWND>(0xDEADBEEF)}) {
    SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(bad));
    WCHAR text[4] = {u'a', u'b', u'c', 0};
    RECT rect{1, 2, 3, 4};
    EXPECT_FALSE(IsWindow(bad));
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(ShowWindow(bad, SW_SHOWNORMAL));
    EXPECT_FALSE(SetWindowTextW(bad, u"x"));
    EXPECT_EQ(GetWindowTextW(bad, text, 4), 0);
    EXPECT_EQ(text[0], 0);
    EXPECT_FALSE(GetWindowRect(bad, &rect));
    EXPECT_EQ(rect.left, 1);
    EXPECT_FALSE(SetWindowPos(bad, HWND_TOP, 0, 0, 1, 1, SWP_SHOWWINDOW));
    EXPECT_EQ(GetDlgItem(bad, IDC_CARD_LIST), nullptr);
    SetLastError(0);
    EXPECT_FALSE(platform::window::TextState(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(platform::window::EntryText(bad, 0));
    EXPECT_FALSE(platform::window::EntriesOf(bad));
    EXPECT_EQ(SendMessageW(bad, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x")), 0);
    EXPECT_EQ(DefWindowProcW(bad, WM_CLOSE, 0, 0), 0);
    if (bad != nullptr) {
      EXPECT_FALSE(PostMessageW(bad, WM_CLOSE, 0, 0));
    }
  }
  EXPECT_EQ(CreateDialogIndirectParamW(GetModuleHandleW(nullptr), nullptr, nullptr, RecordingDialogProc, 0), nullptr);
}

}  // namespace
}  // namespace window_test
