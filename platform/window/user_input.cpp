// Input that a display driver reports, turned into the messages the program sees.
#include "platform/window/window_table.h"

namespace platform {

void ReportUserSelection(HWND comboBox, int position) {
  window::Window *box = window::Find(comboBox);
  if (box == nullptr || box->kind != WindowKind::kComboBox) return;
  if (position < 0 || static_cast<std::size_t>(position) >= box->entries.Size()) return;
  box->selection = position;
  window::TellListChanged(*box);
  HWND dialog = window::OwningDialog(box->parent);
  if (dialog == nullptr) return;
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(box->id), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(comboBox));
}

void ReportCloseRequest(HWND window) {
  if (window::Find(window) != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
}

void ReportKeyDown(HWND window, WPARAM key) {
  if (window::Find(window) != nullptr) PostMessageW(window, WM_KEYDOWN, key, 0);
}

void ReportWindowDestroyed(HWND window) {
  window::Window *found = window::Find(window);
  if (found != nullptr && found->parent == nullptr) DestroyWindow(window);
}

}  // namespace platform
