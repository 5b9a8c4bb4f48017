/*
 * Reads a whole book into memory, and writes one through a temporary file that replaces the
 * destination by rename. Writing runs begin, then finish or abandon. The unfinished file's name
 * sits in one process-wide buffer, from which exit and signal handlers delete it, so a second
 * output must not begin before the first has ended. Numbers are converted byte by byte, whatever
 * the machine's byte order.
 */
#include "book/book_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary file to remove if the process ends while it is written (one at a time).
char pending_path[4096];
bool cleanup_installed = false;

// Clearing the name makes a later call do nothing, so the exit handler is harmless after an
// explicit removal.
void remove_pending() {
    if (pending_path[0] != '\0') unlink(pending_path);
    pending_path[0] = '\0';
}

void remove_pending_on_signal(int signal_number) {
    if (pending_path[0] != '\0') unlink(pending_path);
    // With the default action back in place, raising the signal again ends the process as killed
    // by it, which its parent can see.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void install_cleanup() {
    if (cleanup_installed) return;
    // Once per process is enough; atexit would otherwise queue the function again for each output.
    cleanup_installed = true;
    atexit(remove_pending);
    signal(SIGINT, remove_pending_on_signal);
    signal(SIGTERM, remove_pending_on_signal);
    signal(SIGHUP, remove_pending_on_signal);
}

void put_big_endian(unsigned char* out, uint64_t value, int bytes) {
    // Filled from the last byte back: 0x0102 in two bytes becomes 01 02.
    for (int i = bytes - 1; i >= 0; i--) {
        out[i] = (unsigned char)(value & 0xFF);
        value >>= 8;
    }
}

uint64_t get_big_endian(const unsigned char* in, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; i++) value = (value << 8) | in[i];
    return value;
}

std::string system_error(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + strerror(errno);
}

}  // namespace

bool book_file_load(const char* path, std::vector<book_entry>* entries, long* trailing, std::string* error) {
    entries->clear();
    *trailing = 0;
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        *error = system_error("cannot open", path);
        return false;
    }
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || S_ISDIR(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : errno;
        *error = system_error("cannot read", path);
        fclose(file);
        return false;
    }
    entries->reserve((size_t)status.st_size / 16);
    unsigned char record[16];
    size_t got;
    // With an item size of 1, fread returns bytes, so the short last read is the remainder: a
    // 35-byte file yields two records and 3 trailing bytes.
    while ((got = fread(record, 1, 16, file)) == 16) {
        entries->push_back(book_entry{get_big_endian(record, 8), (uint16_t)get_big_endian(record + 8, 2),
                                      (uint16_t)get_big_endian(record + 10, 2), (uint16_t)get_big_endian(record + 12, 2),
                                      (uint16_t)get_big_endian(record + 14, 2)});
    }
    *trailing = (long)got;
    // A short read also follows an error, which ferror tells from the end of the file; errno is
    // saved because fclose may change it.
    bool failed = ferror(file) != 0;
    int saved = errno;
    fclose(file);
    if (failed) {
        errno = saved;
        *error = system_error("cannot read", path);
        return false;
    }
    return true;
}

bool book_output_begin(book_output* output, const char* path, std::string* error) {
    install_cleanup();
    output->path = path;
    output->temporary = std::string(path) + ".tmp-" + std::to_string((long)getpid());
    output->file = nullptr;
    // The name and its terminator must fit pending_path for the strcpy below.
    if (output->temporary.size() >= sizeof pending_path) {
        errno = ENAMETOOLONG;
        *error = system_error("cannot write", path);
        return false;
    }
    struct stat status;
    // A rename onto a directory would fail only after the whole book was written, so it is refused
    // now.
    if (stat(path, &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        *error = system_error("cannot write", path);
        return false;
    }
    output->file = fopen(output->temporary.c_str(), "wb");
    if (output->file == nullptr) {
        *error = system_error("cannot write", path);
        return false;
    }
    // Registered after the open succeeded, so a failed open leaves nothing to remove.
    strcpy(pending_path, output->temporary.c_str());
    return true;
}

bool book_output_finish(book_output* output, const std::vector<book_entry>& entries, std::string* error) {
    std::vector<unsigned char> block;
    block.reserve(16 * 4096);
    bool ok = true;
    for (size_t i = 0; i < entries.size() && ok; i++) {
        const book_entry& entry = entries[i];
        unsigned char record[16];
        put_big_endian(record, entry.key, 8);
        put_big_endian(record + 8, entry.move, 2);
        put_big_endian(record + 10, entry.weight, 2);
        put_big_endian(record + 12, entry.learn_count, 2);
        put_big_endian(record + 14, entry.learn_points, 2);
        block.insert(block.end(), record, record + 16);
        // Written out when the block is full and at the last record. With no records nothing is
        // written, and the book becomes an empty file.
        if (block.size() == block.capacity() || i + 1 == entries.size()) {
            ok = fwrite(block.data(), 1, block.size(), output->file) == block.size();
            block.clear();
        }
    }
    // Buffered bytes may first fail to be written here or in fclose, so both are checked before
    // the rename replaces the old book.
    if (ok) ok = fflush(output->file) == 0;
    int saved = errno;
    // The close runs even after a failure; its own error counts only when nothing failed earlier.
    if (fclose(output->file) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    output->file = nullptr;
    if (ok && rename(output->temporary.c_str(), output->path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        errno = saved;
        *error = system_error("cannot write", output->path);
        remove_pending();
        return false;
    }
    // The temporary name is gone after the rename; clearing it keeps the exit handler from acting
    // on it.
    pending_path[0] = '\0';
    return true;
}

// After finish, whether it succeeded or failed, file is null and the pending name empty, so this
// then does nothing.
void book_output_abandon(book_output* output) {
    if (output->file != nullptr) fclose(output->file);
    output->file = nullptr;
    remove_pending();
}
