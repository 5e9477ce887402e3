#include "report/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/unique_fd.h"

namespace report {

namespace {

std::string Failure(const std::string &what, const std::string &path, int error) {
  return "cannot " + what + " " + path + ": " + std::strerror(error);
}

mode_t ReadableByAll() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

int WriteWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t now = ::write(fd, text.data(), text.size());
    if (now < 0 && errno == EINTR) continue;
    if (now <= 0) return now < 0 ? errno : EIO;
    text.remove_prefix(static_cast<std::size_t>(now));
  }
  return 0;
}

std::string WriteFileAtomically(const std::string &path, const std::string &text) {
  std::size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return "cannot write " + path + ": it names a folder";
  std::string temporary = (folder == "/" ? "" : folder) + "/." + name + ".XXXXXX";
  std::vector<char> pattern(temporary.begin(), temporary.end());
  pattern.push_back('\0');
  platform::UniqueFd file(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!file) return Failure("create a file in", folder, errno);
  temporary = pattern.data();
  auto abandon = [&temporary](const std::string &why) {
    ::unlink(temporary.c_str());
    return why;
  };
  if (int error = WriteWhole(file.get(), text); error != 0) return abandon(Failure("write", temporary, error));
  if (::fchmod(file.get(), ReadableByAll()) != 0) return abandon(Failure("set the mode of", temporary, errno));
  if (::fsync(file.get()) != 0) return abandon(Failure("write", temporary, errno));
  if (::close(file.Release()) != 0) return abandon(Failure("write", temporary, errno));
  if (::rename(temporary.c_str(), path.c_str()) != 0) return abandon(Failure("rename the report to", path, errno));
  return "";
}

}  // namespace report
