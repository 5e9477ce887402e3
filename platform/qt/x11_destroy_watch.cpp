#include "platform/qt/x11_destroy_watch.h"

#include <xcb/xcb.h>

namespace platform::qt {

bool X11DestroyWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto *event = static_cast<const xcb_generic_event_t *>(message);
  // The high bit marks an event sent by another client (SendEvent), which proves nothing.
  if (event->response_type != XCB_DESTROY_NOTIFY) return false;
  const auto *destroyed = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
  // Only the window's own notice, not one of a child window's.
  if (destroyed->event == destroyed->window) gone_(static_cast<WId>(destroyed->window));
  return false;
}

}  // namespace platform::qt
