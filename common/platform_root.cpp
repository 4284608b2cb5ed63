// The platform root: JPOS_ROOT in front of every absolute path of the terminal.
#include "common/platform_root.h"

#include <cstdlib>

std::string PlatformRoot() {
  const char* root = std::getenv("JPOS_ROOT");
  if (root == nullptr) return {};
  std::string r(root);
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  if (r == "/") return {};
  return r;
}

bool UnderRoot() {
  return !PlatformRoot().empty();
}

std::string RootedPath(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::string(path);
  return PlatformRoot() + std::string(path);
}

bool PathClimbsOut(std::string_view path) {
  int depth = 0;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part == "..") {
      if (--depth < 0) return true;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
  }
  return false;
}
