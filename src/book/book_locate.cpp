#include "book/book_locate.h"

#include <climits>
#include <cstring>
#include <string>
#include <unistd.h>

#include "book/book.h"

namespace {

// The directory of the running executable with a final "/", or "" when it cannot be told.
std::string executable_directory() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    path[length] = '\0';
    char* slash = strrchr(path, '/');
    if (slash == nullptr) return "";
    slash[1] = '\0';
    return path;
}

}  // namespace

void book_open_located(const char* name) {
    book_open(name);
    if (book_is_open() || name == nullptr || name[0] == '\0' || name[0] == '/') return;
    std::string directory = executable_directory();
    if (directory.empty()) return;
    book_open((directory + name).c_str());
}
