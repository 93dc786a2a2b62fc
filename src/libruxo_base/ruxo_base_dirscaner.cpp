/*
 * Lists the folders leading from a root down to a path below it, as full paths with the shallowest
 * first. The constructor does all the work: both strings get forward slashes and single
 * separators, then the part after the root is split and each name is appended to the previous
 * result. getDirs only hands out what was built then, so another path needs another object.
 */
#include "ruxo_base_dirscaner.h"

#include <cstring>
#include <limits>


DirScaner::DirScaner(const std::string& rootPath, const std::string& targetPath)
  : root(rootPath)
  , path(targetPath)
{
  build_filter_dirs();
}

int DirScaner::find_caseinsensitive() const
{
  return 0;
}

void DirScaner::build_filter_dirs()
{
  root = replaced(replaced(root, "\\", "/"), "//", "/");
  path = replaced(replaced(path, "\\", "/"), "//", "/");
  if (path.find(root) == std::string::npos)
    return;
  const std::string rest = path.size() > root.size() ? path.substr(root.size()) : std::string();
  std::string current = root;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos)
      end = rest.size();
    // With root "/srv/data" and path "/srv/data/a/b", rest is "/a/b": the empty name before the
    // first slash is skipped, then "/srv/data/a" and "/srv/data/a/b" are added.
    if (end > start) {
      if (current.empty() || (current.back() != '/' && current.back() != '\\'))
        current += '/';
      current += rest.substr(start, end - start);
      dirs.push_back(current);
    }
    start = end + 1;
  }
}

char* DirScaner::strreplace(char* /*first*/, char* text, const char* from, const char* to, unsigned limit)
{
  if (!text || !from || !to || std::strcmp(from, to) == 0 || *from == '\0')
    return text;
  const size_t fromLength = std::strlen(from);
  const size_t toLength = std::strlen(to);
  // Rescanning from the start after each replacement never ends when the
  // replacement itself contains what it replaces; such a call gets one pass.
  const bool rescan = std::strstr(to, from) == nullptr;
  std::string result(text);
  bool replaced = false;
  size_t searchFrom = 0;
  while (true) {
    const size_t at = result.find(from, rescan ? 0 : searchFrom);
    if (at == std::string::npos || at > limit)
      break;
    result.replace(at, fromLength, to);
    searchFrom = at + toLength;
    replaced = true;
  }
  if (!replaced)
    return text;
  char* copy = new char[result.size() + 1];
  std::memcpy(copy, result.c_str(), result.size() + 1);
  return copy;
}

std::string DirScaner::replaced(const std::string& text, const char* from, const char* to)
{
  std::string buffer(text);
  char* input = buffer.data();
  char* output = strreplace(nullptr, input, from, to, std::numeric_limits<unsigned>::max());
  std::string result(output);
  // strreplace hands back its input when nothing matched; that is buffer's own storage and must
  // not be deleted.
  if (output != input)
    delete[] output;
  return result;
}
