/*
 * Splits the text of a path option into directory names, asking the file system only when a ':'
 * could be either a separator or part of a name.
 */
#include "base/paths.h"

#include <sys/stat.h>

bool path_is_directory(const std::string& name) {
    struct stat info;
    // stat follows symbolic links, so a link to a directory counts; a failed call gives false.
    return stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Appends the item with surrounding blanks removed; empty items and "<empty>" name nothing.
static void add_directory(std::vector<std::string>* out, const std::string& item) {
    size_t begin = item.find_first_not_of(" \t");
    if (begin == std::string::npos) return;
    size_t end = item.find_last_not_of(" \t");
    std::string name = item.substr(begin, end - begin + 1);
    if (name == "<empty>") return;
    out->push_back(name);
}

std::vector<std::string> split_path(const char* text, path_separators separators) {
    std::vector<std::string> out;
    std::string path = text == nullptr ? "" : text;
    char separator = ':';
    if (separators == PATH_SEMICOLONS_OR_COLONS) {
        if (path.find(';') != std::string::npos) {
            separator = ';';
        } else if (path.find(':') != std::string::npos && path_is_directory(path)) {
            add_directory(&out, path);
            return out;
        }
    }
    size_t start = 0;
    // The bound includes path.size(), so the item after a trailing separator is visited too; it is
    // empty and add_directory drops it, as it does for an empty text.
    while (start <= path.size()) {
        size_t end = path.find(separator, start);
        if (end == std::string::npos) end = path.size();
        add_directory(&out, path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}
