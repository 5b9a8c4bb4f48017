// Directory lists as the path options give them ("NalimovPath", "SyzygyPath").
#ifndef ORLAX_PATHS_H
#define ORLAX_PATHS_H

#include <string>
#include <vector>

// How a list separates its names: by ':' alone, as a Unix search path; or by ';' when the text
// has one (then ':' belongs to the names, as in "C:\tb"), else by ':' unless the whole text
// is itself an existing directory whose name holds a ':'.
enum path_separators { PATH_COLONS, PATH_SEMICOLONS_OR_COLONS };

// The directory names of the list, blanks around each removed; empty items and "<empty>"
// name nothing. A null text is an empty list.
std::vector<std::string> split_path(const char* text, path_separators separators);
// True when the name is an existing directory.
bool path_is_directory(const std::string& name);

#endif
