/*
 * Decides from a mount's traits and paths alone whether it is a card, whether it carries the
 * running system, and what it is called; nothing here reads the disk. CardRuleOf tests the traits
 * in a fixed order, and the first match is the rule that IsCard judges. The folder lookups return
 * views of constants, so their results outlive the text passed in. Naming takes two passes:
 * BaseCardNameInto cleans one mount's name, then UniqueCardNames needs the names of the whole list
 * at once.
 */
#include "platform/linux/card_rules.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string_view>

namespace platform::linux_source {

namespace {

bool Below(std::string_view target, std::string_view folder) {
  // The size test keeps the index in range and asks for at least one byte after the slash:
  // "/usr/local" is below "/usr", while "/usr/" and "/usrlocal" are not.
  return target.size() > folder.size() + 1 && target.substr(0, folder.size()) == folder && target[folder.size()] == '/';
}

// Trailing slashes go first, so "/media/a/" gives "a"; "/" and "" give an empty view, which
// BaseCardNameInto takes as the sign to try its next fallback.
std::string_view LastComponent(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const void *slash = path.empty() ? nullptr : ::memrchr(path.data(), '/', path.size());
  if (slash == nullptr) return path;
  return path.substr(static_cast<std::size_t>(static_cast<const char *>(slash) - path.data()) + 1);
}

}  // namespace

bool IsCard(const MountTraits &traits) {
  return ListsCard(CardRuleOf(traits));
}

MountRule CardRuleOf(const MountTraits &traits) {
  // Tested first, so that a network share mounted below /media is not taken for a card by the next
  // rule.
  if (traits.pseudo) return traits.network ? MountRule::kNetworkFileSystem : MountRule::kPseudoFileSystem;
  // Comes before the block device test: a mount below these folders counts even when no block
  // device is behind it.
  if (MediaFolderOf(traits.target)) return MountRule::kBelowMediaFolder;
  if (!traits.blockDevice) return MountRule::kNoBlockDevice;
  if (traits.removable) return MountRule::kRemovableDisk;
  if (traits.onCardBus) return MountRule::kCardBus;
  return MountRule::kNotRemovable;
}

std::optional<std::string_view> MediaFolderOf(std::string_view target) {
  // Each folder with the slash after it, compared as a whole.
  constexpr std::string_view kMedia = "/media/", kRunMedia = "/run/media/";
  // The strict size test keeps memcmp inside target and leaves out "/media/" itself, which has
  // nothing below it.
  if (target.size() > kMedia.size() && std::memcmp(target.data(), kMedia.data(), kMedia.size()) == 0) {
    return kMedia.substr(0, kMedia.size() - 1);
  }
  if (target.size() > kRunMedia.size() && std::memcmp(target.data(), kRunMedia.data(), kRunMedia.size()) == 0) {
    return kRunMedia.substr(0, kRunMedia.size() - 1);
  }
  return std::nullopt;
}

bool CarriesRunningSystem(std::string_view target) {
  return RunningSystemFolder(target).has_value();
}

std::optional<SystemFolder> RunningSystemFolder(std::string_view target) {
  static constexpr std::array<std::string_view, 11> kExact = {"/",    "/boot", "/efi", "/usr",  "/var", "/home",
                                                              "/opt", "/srv",  "/etc", "/root", "/nix"};
  static constexpr std::array<std::string_view, 3> kWithBelow = {"/boot", "/usr", "/var"};
  // The byte after the first "/" of each folder (every one below is also exact): a mount
  // point with another one there is below none of them.
  static constexpr std::array<bool, 256> kSecondBytes = [] {
    std::array<bool, 256> second{};
    for (std::string_view folder : kExact) {
      if (folder.size() > 1) second[static_cast<unsigned char>(folder[1])] = true;
    }
    return second;
  }();
  // "/media/x" leaves here, as no listed folder starts with "m"; "/" has no second byte and goes
  // on to the exact comparison.
  if (target.size() > 1 && !kSecondBytes[static_cast<unsigned char>(target[1])]) return std::nullopt;
  for (std::string_view folder : kExact) {
    if (target == folder) return SystemFolder{folder, false};
  }
  // "/home/data" matches neither list and so does not count, while "/var/log" is found here with
  // below set.
  for (std::string_view folder : kWithBelow) {
    if (Below(target, folder)) return SystemFolder{folder, true};
  }
  return std::nullopt;
}

std::string BaseCardName(std::string_view target, std::string_view source) {
  std::string name;
  BaseCardNameInto(name, target, source);
  return name;
}

void BaseCardNameInto(std::string &name, std::string_view target, std::string_view source) {
  std::string_view last = LastComponent(target);
  if (last.empty()) last = LastComponent(source);
  if (last.empty()) last = "root";
  // last still views target or source, so neither may be a view of name's own text.
  name.clear();
  // A name of none of the bytes that are replaced (or that may start a replaced one)
  // stands as it is.
  static constexpr std::array<bool, 256> kReplaced = [] {
    std::array<bool, 256> replaced{};
    for (std::size_t byte = 0; byte < 0x20; ++byte) replaced[byte] = true;
    // 0xC2 leads the UTF-8 form of U+0080 to U+00BF, so it only sends the name to the loop, which
    // looks at the byte after it.
    replaced['\\'] = replaced[0x7F] = replaced[0xC2] = true;
    return replaced;
  }();
  if (std::none_of(last.begin(), last.end(), [](char byte) { return kReplaced[static_cast<unsigned char>(byte)]; })) {
    name.append(last);
    return;
  }
  for (std::size_t at = 0; at < last.size(); ++at) {
    auto byte = static_cast<unsigned char>(last[at]);
    bool c1 = byte == 0xC2 && at + 1 < last.size() && static_cast<unsigned char>(last[at + 1]) >= 0x80 &&
              static_cast<unsigned char>(last[at + 1]) <= 0x9F;  // U+0080 to U+009F
    if (byte == '\\') {
      name += kBackslashStandIn;
    } else if (byte < 0x20 || byte == 0x7F || c1) {
      name += kControlStandIn;
      if (c1) ++at;
    } else {
      name += last[at];
    }
  }
}

std::vector<std::string> UniqueCardNames(const std::vector<std::string> &baseNames) {
  // Names that are unique already stand as they are: found in one sort, with no set of
  // names built.
  std::vector<std::string_view> sorted(baseNames.begin(), baseNames.end());
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return baseNames;
  // Holds every base name, later ones too, so a number never takes a name that a later card
  // brings: "A", "A", "A (2)" become "A", "A (3)", "A (2)".
  std::set<std::string, std::less<>> taken(baseNames.begin(), baseNames.end());
  std::set<std::string, std::less<>> given;
  std::vector<std::string> names;
  for (const std::string &base : baseNames) {
    if (given.insert(base).second) {
      names.push_back(base);
      continue;
    }
    for (unsigned number = 2;; ++number) {
      std::string candidate = base + " (" + std::to_string(number) + ")";
      if (taken.count(candidate) == 0 && given.count(candidate) == 0) {
        given.insert(candidate);
        names.push_back(std::move(candidate));
        break;
      }
    }
  }
  return names;
}

}  // namespace platform::linux_source
