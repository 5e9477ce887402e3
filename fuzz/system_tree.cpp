#include "fuzz/system_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fuzz_input {

namespace {

constexpr std::size_t kMostEntries = 64;
constexpr std::size_t kMostDepth = 24;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens (making them as needed) the folders of parts, from the root, never through a
// link; -1 when one of them is something else.
int OpenFolders(const std::string &root, const std::vector<std::string> &parts) {
  int current = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  for (const std::string &part : parts) {
    if (current < 0) return -1;
    Fd parent(current);
    ::mkdirat(parent.get(), part.c_str(), 0755);
    current = ::openat(parent.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  return current;
}

void WriteFile(const std::string &root, std::vector<std::string> parts, std::string_view content) {
  std::string name = parts.back();
  parts.pop_back();
  Fd folder(OpenFolders(root, parts));
  if (folder.get() < 0) return;
  Fd file(::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (file.get() < 0) return;
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t wrote = ::write(file.get(), content.data() + done, content.size() - done);
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

void MakeLink(const std::string &root, std::vector<std::string> parts, const std::vector<std::string> &target) {
  std::string name = parts.back();
  parts.pop_back();
  Fd folder(OpenFolders(root, parts));
  if (folder.get() < 0) return;
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += "../";
  for (std::size_t i = 0; i < target.size(); ++i) text += (i == 0 ? "" : "/") + target[i];
  if (text.empty()) text = ".";
  ::symlinkat(text.c_str(), folder.get(), name.c_str());
}

}  // namespace

std::vector<std::string> SafeComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "." || part == ".." || part.find('\0') != std::string_view::npos) return {};
    if (!part.empty()) parts.emplace_back(part);
    start = end + 1;
  }
  if (parts.size() > kMostDepth) return {};
  return parts;
}

SystemTree::SystemTree() {
  // The tree is rebuilt for every input: a folder in memory keeps that cheap where
  // there is one.
  std::error_code error;
  std::filesystem::path base = "/dev/shm";
  if (::access(base.c_str(), W_OK | X_OK) != 0) base = std::filesystem::temp_directory_path(error);
  std::string pattern = (base / "memvista-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  root_ = pattern;
}

SystemTree::~SystemTree() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void SystemTree::Build(const std::vector<Section> &sections) {
  std::error_code ignored;
  for (const auto &entry : std::filesystem::directory_iterator(root_, ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);  // removes links, never what they name
  }
  std::size_t entries = 0;
  for (const Section &section : sections) {
    if (++entries > kMostEntries) break;
    std::string_view header = section.header;
    if (header.substr(0, 5) == "file ") {
      std::vector<std::string> parts = SafeComponents(header.substr(5));
      if (!parts.empty()) WriteFile(root_, parts, section.content);
    } else if (header.substr(0, 4) == "dir ") {
      std::vector<std::string> parts = SafeComponents(header.substr(4));
      if (!parts.empty()) ::close(OpenFolders(root_, parts));
    } else if (header.substr(0, 5) == "link ") {
      std::string_view rest = header.substr(5);
      std::size_t arrow = rest.find(" -> ");
      if (arrow == std::string_view::npos) continue;
      std::vector<std::string> parts = SafeComponents(rest.substr(0, arrow));
      std::string_view targetText = rest.substr(arrow + 4);
      std::vector<std::string> target = SafeComponents(targetText);
      if (parts.empty() || (target.empty() && !targetText.empty())) continue;
      MakeLink(root_, parts, target);
    }
  }
}

}  // namespace fuzz_input
