#include "platform/qt/display_check.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QLibraryInfo>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/base/unique_fd.h"

namespace platform::qt {

namespace {

std::string Variable(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The plugin files that provide a platform.
std::vector<std::string> PluginFiles(std::string_view platform) {
  if (platform == "wayland") return {"libqwayland-generic.so", "libqwayland-egl.so"};
  return {"libq" + std::string(platform) + ".so"};
}

bool HasPlugin(std::string_view platform) {
  // Plugins may come from folders named at run time; then Qt is left to find them.
  if (!Variable("QT_PLUGIN_PATH").empty() || !Variable("QT_QPA_PLATFORM_PLUGIN_PATH").empty()) return true;
  QDir folder(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
  for (const std::string &file : PluginFiles(platform)) {
    if (folder.exists(QString::fromStdString(file))) return true;
  }
  return false;
}

bool CanOpenX11() {
  xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
  bool opened = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return opened;
}

bool CanReachWayland() {
  std::string name = Variable("WAYLAND_DISPLAY");
  if (name.empty()) name = "wayland-0";
  std::string path = name.front() == '/' ? name : Variable("XDG_RUNTIME_DIR") + "/" + name;
  if (path.front() != '/') return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return false;
  return ::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
}

// Nothing when the platform can be opened, else why not.
std::optional<std::string> WhyNot(std::string_view platform) {
  if (!HasPlugin(platform)) return "Qt has no \"" + std::string(platform) + "\" platform plugin";
  if (platform == "xcb" && !CanOpenX11()) return "cannot open the X display \"" + Variable("DISPLAY") + "\"";
  if (platform.starts_with("wayland") && !CanReachWayland()) {
    return "cannot reach the Wayland display \"" + Variable("WAYLAND_DISPLAY") + "\"";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> WhyNoDisplay(std::vector<std::string> &arguments) {
  std::string chosen = Variable("QT_QPA_PLATFORM");
  if (!chosen.empty()) {
    // A list of platforms to try in turn; each may carry options after a colon.
    std::optional<std::string> reason;
    std::string_view rest = chosen;
    while (!rest.empty()) {
      std::string_view candidate = rest.substr(0, rest.find(';'));
      rest.remove_prefix(std::min(rest.size(), candidate.size() + 1));
      std::string_view platform = candidate.substr(0, candidate.find(':'));
      if (platform.empty()) continue;
      reason = WhyNot(platform);
      if (!reason) return std::nullopt;
    }
    return "no display: " + reason.value_or("QT_QPA_PLATFORM names no platform");
  }
  bool wayland = !Variable("WAYLAND_DISPLAY").empty();
  bool x11 = !Variable("DISPLAY").empty();
  if (!wayland && !x11) return "no display: neither WAYLAND_DISPLAY nor DISPLAY is set";
  std::optional<std::string> reason;
  for (const char *platform : {"wayland", "xcb"}) {
    if (std::string_view(platform) == "wayland" ? !wayland : !x11) continue;
    reason = WhyNot(platform);
    if (!reason) {
      arguments.insert(arguments.end(), {"-platform", platform});
      return std::nullopt;
    }
  }
  return "no display: " + *reason;
}

}  // namespace platform::qt
