// Dialog templates as the program's resources hold them and the dialog manager reads
// them: the dialog's frame, font and caption, then its items in creation order.
//
// Positions and sizes are in dialog units: a horizontal unit is a quarter of the dialog
// font's average character width, a vertical unit an eighth of its height.
#pragma once

#include <span>

#include "platform/window_api.h"

// The window class of a dialog item, by the atom of the predefined class.
enum class DialogItemClass : WORD {
  kStatic = 0x0082,
  kComboBox = 0x0085,
};

struct DialogItem {
  DWORD style;
  DWORD extendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;  // 0xFFFF for items without an id of their own
  DialogItemClass itemClass;
  const WCHAR *text;  // the initial text; null for an icon
  WORD iconNumber;    // SS_ICON statics: the icon group shown, else 0
};

struct DLGTEMPLATE {
  DWORD style;
  DWORD extendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  LANGID language;  // the language the resource is tagged with
  const WCHAR *caption;
  const WCHAR *fontName;  // used when the style has DS_SETFONT
  WORD pointSize;
  std::span<const DialogItem> items;
};
