// How a reader takes in a dialog: the caption that labels each field, and the order of
// the controls, on small templates whose layouts put the rules to the test.
#include "platform/window/reading_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr WORD kNoId = 0xFFFF;

DialogItem Static(short x, short y, short cx, short cy, WORD id, const WCHAR *text) {
  return {0x50020000, 0, x, y, cx, cy, id, DialogItemClass::kStatic, text, 0};
}

DLGTEMPLATE FormOf(const std::vector<DialogItem> &items) {
  DLGTEMPLATE form{};
  form.items = items;
  return form;
}

TEST(ReadingOrder, RowsFromTheTopAndLeftToRightWithinARow) {
  // The field of the first row stands a little higher than its caption, an icon a
  // little higher still at the left; the second row is listed before the first.
  const std::vector<DialogItem> items = {
      Static(61, 19, 59, 8, 1016, u""),          // 0: second row, its field
      Static(60, 8, 60, 8, 1013, u""),           // 1: first row, its field
      Static(25, 9, 34, 8, kNoId, u"Drive:"),    // 2: first row, its caption
      Static(7, 7, 20, 20, kNoId, nullptr),      // 3: the icon, first row
      Static(25, 19, 34, 8, kNoId, u"Memory:"),  // 4: second row, its caption
      Static(7, 65, 113, 8, 1015, u"about"),     // 5: a row of its own
  };
  DLGTEMPLATE form = FormOf(items);
  EXPECT_EQ(platform::window::ReadingOrder(form), (std::vector<std::size_t>{3, 2, 1, 4, 0, 5}));
}

TEST(ReadingOrder, ACaptionStandsLeftOfItsFieldOnTheFieldsFirstLine) {
  const std::vector<DialogItem> items = {
      Static(61, 36, 59, 16, 1018, u""),         // 0: a field two lines high
      Static(7, 36, 30, 8, kNoId, u"Far:"),      // 1: on its line, further left
      Static(25, 37, 34, 8, kNoId, u"Serial:"),  // 2: on its line, nearest: the caption
      Static(25, 45, 34, 8, kNoId, u"Second:"),  // 3: on its second line only
      Static(70, 36, 20, 8, kNoId, u"Right:"),   // 4: right of the field's start
      Static(7, 60, 52, 8, 1014, u""),           // 5: a field with no caption beside it
      Static(25, 36, 34, 8, kNoId, u""),         // 6: without text: no caption
  };
  DLGTEMPLATE form = FormOf(items);
  EXPECT_EQ(platform::window::CaptionIndexOf(form, 0), 2);
  EXPECT_EQ(platform::window::CaptionIndexOf(form, 5), -1);
  EXPECT_EQ(platform::window::CaptionIndexOf(form, 2), -1) << "a caption has no id and labels nothing";
}

}  // namespace
