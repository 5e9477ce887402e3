// The pseudo and network file-system types are libmount's own judgement: every type name
// that libmount's library holds (any text in its file, and each of its tails, since the
// linker shares the tail of one string as another), and each of them with something
// added before or after it (a rule by prefix shows there), is judged as libmount judges it.
#include "platform/linux/file_system_kinds.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libmount.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

using platform::linux_source::FileSystemKind;
using platform::linux_source::IsNetworkFileSystem;
using platform::linux_source::IsPseudoFileSystem;
using platform::linux_source::KindOfFileSystem;

// The runs of printable characters in a file, as strings(1) finds them.
std::set<std::string> TextsOf(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::set<std::string> texts;
  std::string run;
  for (char c : bytes) {
    if (c >= 0x20 && c < 0x7f) {
      run += c;
      continue;
    }
    for (std::size_t start = 0; start + 1 < run.size(); ++start) texts.insert(run.substr(start));
    run.clear();
  }
  return texts;
}

TEST(FileSystemKinds, JudgeEveryTypeNameOfLibmountAsLibmountDoes) {
  Dl_info where{};
  ASSERT_NE(dladdr(reinterpret_cast<void *>(&mnt_fstype_is_pseudofs), &where), 0);
  ASSERT_NE(where.dli_fname, nullptr);
  std::set<std::string> names = TextsOf(where.dli_fname);
  ASSERT_GT(names.size(), 1000u) << where.dli_fname;

  std::set<std::string> judged;  // names either kind holds, by libmount
  for (const std::string &name : names) {
    if (mnt_fstype_is_pseudofs(name.c_str()) != 0 || mnt_fstype_is_netfs(name.c_str()) != 0) judged.insert(name);
  }
  // The names both lists must hold, whatever else they hold.
  for (const char *known :
       {"proc", "sysfs", "tmpfs", "devtmpfs", "cgroup2", "overlay", "fuse", "nfs", "nfs4", "cifs"}) {
    EXPECT_TRUE(judged.count(known) != 0 || mnt_fstype_is_netfs(known) != 0) << known;
  }
  std::set<std::string> probes = names;
  for (const std::string &name : judged) {
    for (const std::string &probe :
         {name + "x", name + ".x", name + " ", "x" + name, name.substr(0, name.size() - 1)}) {
      probes.insert(probe);
    }
  }
  probes.insert("");
  for (const std::string &type : probes) {
    EXPECT_EQ(IsPseudoFileSystem(type), mnt_fstype_is_pseudofs(type.c_str()) != 0) << "pseudo: \"" << type << '"';
    EXPECT_EQ(IsNetworkFileSystem(type), mnt_fstype_is_netfs(type.c_str()) != 0) << "network: \"" << type << '"';
    // Both at once, as a mount is judged: a type that is both is a pseudo one.
    const FileSystemKind kind = mnt_fstype_is_pseudofs(type.c_str()) != 0 ? FileSystemKind::kPseudo
                                : mnt_fstype_is_netfs(type.c_str()) != 0  ? FileSystemKind::kNetwork
                                                                          : FileSystemKind::kOther;
    EXPECT_EQ(KindOfFileSystem(type), kind) << "kind: \"" << type << '"';
  }
}

}  // namespace
