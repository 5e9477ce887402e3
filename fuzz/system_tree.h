// A small system tree under a fresh temporary folder, rebuilt for every fuzz input from
// its sections:
//
//   @@ file <path>            a regular file holding the content
//   @@ dir <path>             a folder
//   @@ link <path> -> <path>  a symbolic link to a path of the tree
//
// Paths are relative to the tree's root; "." and ".." are refused. Nothing is ever
// written outside the tree: folders are made one component at a time without following
// any link, and a link is written as "../" up to the root and then its target, with no
// ".." after that, so that every link resolves inside the tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/input_sections.h"

namespace fuzz_input {

class SystemTree {
 public:
  SystemTree();  // aborts when no temporary folder can be made
  ~SystemTree();
  SystemTree(const SystemTree &) = delete;
  SystemTree &operator=(const SystemTree &) = delete;

  const std::string &root() const { return root_; }

  // Empties the tree and builds it from the sections that describe entries; the others
  // are left to the caller.
  void Build(const std::vector<Section> &sections);

 private:
  std::string root_;
};

// The components of a relative path; nothing for an empty path or one with "." or "..".
std::vector<std::string> SafeComponents(std::string_view path);

}  // namespace fuzz_input
