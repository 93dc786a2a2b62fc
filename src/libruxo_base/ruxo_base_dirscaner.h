#pragma once

#include "ruxo_base_global.h"

#include <string>
#include <vector>

// The folders on the way from a root folder down to a path below it.
class RUXO_BASE_EXPORT DirScaner
{
public:
  DirScaner(const std::string& root, const std::string& path);

  // Folders from just below the root down to the path itself; empty when the
  // path does not contain the root.
  const std::vector<std::string>& getDirs() const { return dirs; }

  int find_caseinsensitive() const;

protected:
  void build_filter_dirs();
  // Replaces from by to in text, rescanning from the start after each
  // replacement, while from occurs at an offset up to limit. The first
  // argument is ignored. Returns text itself when nothing was replaced,
  // otherwise a new string the caller owns (delete[]).
  char* strreplace(char* first, char* text, const char* from, const char* to, unsigned limit);

private:
  std::string replaced(const std::string& text, const char* from, const char* to);

  std::vector<std::string> filter;
  std::string reserved1;
  std::string root;
  std::string path;
  std::string reserved2;
  std::vector<std::string> dirs;
};
