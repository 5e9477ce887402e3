// Dialogs made from templates: the frame, then its controls in template order, then
// WM_INITDIALOG to the dialog procedure, all before creation returns.
#include <memory>

#include "platform/window/module_resources.h"
#include "platform/window/reading_order.h"
#include "platform/window/window_table.h"

using platform::CurrentDisplayDriver;
using platform::window::Find;
using platform::window::Window;

namespace {

constexpr DWORD kStaticTypeMask = 0x1F;

// Dialog units to pixels, rounded to nearest: a horizontal unit is a quarter of the
// base width, a vertical one an eighth of the base height.
LONG HorizontalPixels(int units, const platform::BaseUnits &base) {
  return (units * base.x + 2) / 4;
}
LONG VerticalPixels(int units, const platform::BaseUnits &base) {
  return (units * base.y + 4) / 8;
}

RECT PixelRect(int x, int y, int cx, int cy, const platform::BaseUnits &base) {
  LONG left = HorizontalPixels(x, base);
  LONG top = VerticalPixels(y, base);
  return {left, top, left + HorizontalPixels(cx, base), top + VerticalPixels(cy, base)};
}

platform::DialogFont FontOf(const DLGTEMPLATE &dialogTemplate) {
  if ((dialogTemplate.style & DS_SETFONT) != 0 && dialogTemplate.fontName != nullptr) {
    return {dialogTemplate.fontName, dialogTemplate.pointSize};
  }
  return {u"System", 10};
}

platform::BaseUnits MeasureBaseUnits(const platform::DialogFont &font) {
  std::optional<platform::BaseUnits> measured = CurrentDisplayDriver().measureBaseUnits(font);
  if (measured && measured->x > 0 && measured->y > 0) return *measured;
  return platform::kDefaultBaseUnits;
}

const IconImage *IconOf(WORD number) {
  HRSRC found = FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(number), RT_GROUP_ICON);
  return found != nullptr ? static_cast<const IconImage *>(LoadResource(GetModuleHandleW(nullptr), found)) : nullptr;
}

platform::WindowView ViewOf(const Window &window) {
  return {window.kind, window.parent, window.id,   window.style,
          window.text, window.rect,   window.icon, {window.fontName, window.pointSize}};
}

void TellDisplayCreated(const Window &window) {
  CurrentDisplayDriver().createWindow(window.handle, ViewOf(window));
}

bool AddControl(Window &dialog, const DialogItem &item) {
  auto control = std::make_unique<Window>();
  switch (item.itemClass) {
    case DialogItemClass::kStatic:
      control->kind = platform::WindowKind::kStatic;
      break;
    case DialogItemClass::kComboBox:
      control->kind = platform::WindowKind::kComboBox;
      break;
    default:
      return false;
  }
  control->parent = dialog.handle;
  control->id = item.id;
  control->style = item.style | WS_CHILD;
  control->visible = (item.style & WS_VISIBLE) != 0;
  control->text = item.text != nullptr ? item.text : u"";
  control->rect = PixelRect(item.x, item.y, item.cx, item.cy, dialog.baseUnits);
  if (control->kind == platform::WindowKind::kStatic && (item.style & kStaticTypeMask) == SS_ICON) {
    control->icon = IconOf(item.iconNumber);
  }
  Window &added = platform::window::AddWindow(std::move(control));
  dialog.children.push_back(added.handle);
  dialog.childIds.push_back(added.id);
  TellDisplayCreated(added);
  return true;
}

}  // namespace

HWND CreateDialogIndirectParamW(HINSTANCE, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC procedure,
                                LPARAM parameter) {
  if (dialogTemplate == nullptr) return nullptr;
  auto made = std::make_unique<Window>();
  made->kind = platform::WindowKind::kDialog;
  made->style = dialogTemplate->style & ~WS_VISIBLE;  // shown once prepared
  made->procedure = procedure;
  // A top-level window shows the program's icon, as a desktop shows the program.
  made->icon = platform::ModuleIcon();
  platform::DialogFont font = FontOf(*dialogTemplate);
  made->fontName = font.name;
  made->pointSize = font.pointSize;
  made->baseUnits = MeasureBaseUnits(font);
  made->rect = PixelRect(dialogTemplate->x, dialogTemplate->y, dialogTemplate->cx, dialogTemplate->cy, made->baseUnits);
  if (Window *ownerWindow = Find(owner)) {
    // A dialog's position counts from its owner's top left corner.
    RECT origin = platform::window::ScreenRect(*ownerWindow);
    made->rect = {made->rect.left + origin.left, made->rect.top + origin.top, made->rect.right + origin.left,
                  made->rect.bottom + origin.top};
  }
  Window &dialog = platform::window::AddWindow(std::move(made));
  HWND handle = dialog.handle;
  dialog.text = dialogTemplate->caption != nullptr ? dialogTemplate->caption : u"";
  dialog.shownToUser = platform::CurrentDisplayDriver().showsWindowsToUser;
  platform::window::HoldCaption(dialog);
  TellDisplayCreated(dialog);

  for (const DialogItem &item : dialogTemplate->items) {
    if (!AddControl(dialog, item)) {
      dialog.procedure = nullptr;  // it never saw WM_INITDIALOG, so it hears nothing of the end
      DestroyWindow(handle);
      return nullptr;
    }
  }

  // The controls were made one an item, in the template's order.
  std::vector<platform::ControlReading> reading;
  for (std::size_t at : platform::window::ReadingOrder(*dialogTemplate)) {
    int caption = platform::window::CaptionIndexOf(*dialogTemplate, at);
    reading.push_back(
        {dialog.children[at], caption >= 0 ? dialog.children[static_cast<std::size_t>(caption)] : nullptr});
  }
  platform::CurrentDisplayDriver().controlsMade(handle, reading);

  HWND firstControl = dialog.children.empty() ? nullptr : dialog.children.front();
  platform::window::Deliver(handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstControl), parameter);
  if (Find(handle) == nullptr) return nullptr;  // the procedure destroyed it
  if ((dialogTemplate->style & WS_VISIBLE) != 0) ShowWindow(handle, SW_SHOWNORMAL);
  return handle;
}
