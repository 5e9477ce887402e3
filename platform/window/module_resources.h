// What a module's resources are, and how a program gives its own to the window core:
// dialog templates, icons and strings, served by FindResourceW, LoadResource and
// LoadStringW. The program registers its table once at start, before it asks for any.
//
// A dialog template holds the dialog's frame, font and caption, then its items in
// creation order. Positions and sizes are in dialog units: a horizontal unit is a
// quarter of the dialog font's average character width, a vertical unit an eighth of
// its height.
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

// An icon: one picture in 24-bit colour with a transparency mask.
struct IconImage {
  int width;
  int height;
  const BYTE *rgb;   // width * height pixels of red, green, blue; rows from the top
  const BYTE *mask;  // width * height bytes: 1 where the pixel is drawn, 0 where transparent
};

// One resource of a module's table, found by type and number.
struct ResourceEntry {
  UINT_PTR type;     // RT_DIALOG, RT_GROUP_ICON, ... as a number
  UINT number;       // the resource's number
  const void *data;  // RT_DIALOG: a DLGTEMPLATE; RT_GROUP_ICON: an IconImage
};

struct StringResource {
  UINT number;
  const WCHAR *text;
};

struct ModuleResources {
  std::span<const ResourceEntry> resources;
  std::span<const StringResource> strings;
};

namespace platform {

// Makes resources the program module's resources (GetModuleHandleW(nullptr)). They must
// outlive their use; until they are registered, the module holds none.
void RegisterModuleResources(const ModuleResources &resources);

// The module's first icon group: the picture a desktop shows for the program's windows;
// null when the module has none.
const IconImage *ModuleIcon();

// Copies the text of string number from strings into buffer, as LoadStringW does: at
// most capacity - 1 characters, then a terminator. Returns the number of characters
// copied, 0 when the number has no string (the buffer then holds the empty text, if it
// has room for it).
int CopyStringResource(std::span<const StringResource> strings, UINT number, WCHAR *buffer, int capacity);

}  // namespace platform
