/*
 * Answers path questions from in-memory maps, so a setup check can run without a disk. Every
 * comparison goes through one normal form of the path, worked out afresh on both sides, so tests
 * may spell keys as they like. Probe settles what a path is, and WouldOpen turns that into a
 * verdict for one way of opening, asking about the parent folder too when a file would have to be
 * made there. The files map is read at each call, so later changes to it show.
 */
#include "fakes/probes.h"

#include <algorithm>
#include <vector>

namespace fakes {

std::string MemPaths::Normal(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? slash : slash - start);
    // A ".." with nothing before it to cancel is kept: "a/../../b" becomes "../b".
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) {
      break;
    }
    start = slash + 1;
  }
  std::string normal = path.starts_with('/') ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    normal += (i == 0 ? "" : "/") + parts[i];
  }
  return normal;
}

platform::PathFacts MemPaths::Facts(platform::PathKind kind, bool readable, bool writable) {
  platform::PathFacts facts;
  facts.kind = kind;
  facts.readable = readable;
  facts.writable = writable;
  return facts;
}

std::uint64_t MemPaths::InodeOf(const std::string& normal) {
  // emplace leaves an existing entry alone, so a path keeps its first number however often it is
  // probed or spelled differently.
  auto [it, added] = inodes_.emplace(normal, inodes_.size() + 1);
  return it->second;
}

platform::PathFacts MemPaths::Probe(const std::string& path) {
  probed.push_back(path);
  std::string normal = Normal(path);
  platform::PathFacts facts;
  bool found = false;
  // An entry of kind kMissing also counts as found, which hides a file of the same name.
  for (const auto& [name, entry] : entries) {
    if (Normal(name) == normal) {
      facts = entry;
      found = true;
    }
  }
  for (const auto& [name, bytes] : files_.files) {
    if (found) {
      break;
    }
    std::string file = Normal(name);
    if (file == normal) {
      facts = Facts(platform::PathKind::kRegularFile);
      facts.size = bytes.size();
      // The "/" keeps "/bbs/no" from passing as a folder of "/bbs/node1/x". An empty normal form
      // is the working directory, which any file matches.
      found = true;
    } else if (file.starts_with(normal.empty() ? std::string() : normal + "/")) {
      facts = Facts(platform::PathKind::kDirectory);
      found = true;
    }
  }
  bool folder =
      normal.empty() || std::any_of(folders.begin(), folders.end(),
                                    [&](const auto& name) { return Normal(name) == normal; });
  if (!found && folder) {
    facts = Facts(platform::PathKind::kDirectory);
    found = true;
  }
  if (found && facts.kind != platform::PathKind::kMissing) {
    facts.device = 1;
    facts.inode = InodeOf(normal);
  }
  return facts;
}

platform::OpenFacts MemPaths::MadeIn(const std::string& folder, platform::OpenVerdict verdict) {
  platform::PathFacts facts = Probe(folder);
  platform::OpenFacts open;
  open.folder = folder;
  // Creating a name needs write permission on the folder, whatever the file itself allows.
  bool usable = facts.kind == platform::PathKind::kDirectory && facts.writable;
  open.verdict = usable ? verdict : platform::OpenVerdict::kFolderTrouble;
  return open;
}

platform::OpenFacts MemPaths::WouldOpen(const std::string& path, platform::OpenWay way) {
  using platform::OpenVerdict;
  using platform::OpenWay;
  platform::OpenFacts open;
  if (path.empty()) {
    open.error = "no path given";
    return open;
  }
  std::size_t slash = path.rfind('/');
  // "list.dat" gives ".", "/list.dat" gives "/", and "/bbs/list.dat" gives "/bbs".
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  bool link = std::any_of(files_.links.begin(), files_.links.end(),
                          [&](const auto& entry) { return Normal(entry.first) == Normal(path); });
  // Decided before Probe, so a refused link is not recorded in `probed`.
  if (link && way == OpenWay::kRefusingLinks) {
    open.verdict = OpenVerdict::kLinkRefused;
    return open;
  }
  platform::PathFacts facts = Probe(path);
  if (!facts.error.empty()) {
    open.error = facts.error;
    return open;
  }
  if (facts.kind == platform::PathKind::kMissing) {
    if (link && way == OpenWay::kAppending) {
      open.verdict = OpenVerdict::kDanglingLink;
      return open;
    }
    return MadeIn(folder, OpenVerdict::kMade);
  }
  if (facts.kind != platform::PathKind::kRegularFile) {
    open.verdict = OpenVerdict::kNotPlain;
    return open;
  }
  switch (way) {
    case OpenWay::kFollowingLinks:
    case OpenWay::kRefusingLinks:
      open.verdict =
          facts.readable && facts.writable ? OpenVerdict::kOpens : OpenVerdict::kNoAccess;
      return open;
    case OpenWay::kAppending:
      open.verdict = facts.writable ? OpenVerdict::kOpens : OpenVerdict::kNoAccess;
      return open;
    case OpenWay::kReplacing:
      // A replacement is renamed over the path, so the folder's permissions decide and the old
      // file's do not.
      return MadeIn(folder, OpenVerdict::kOpens);
  }
  return open;
}

}  // namespace fakes
