/*
 * Turns the outcome of loading the book, the tablebases and the evaluation network into UCI "info
 * string" lines. Each notice reports state that loading has already left behind, or is handed it,
 * so it must be called after the load; with notices_enabled false it prints nothing.
 */
#include "shell/notices.h"

#include <cstring>

#include "base/options.h"
#include "base/runtime.h"
#include "book/book.h"
#include "egtb/egtb.h"
#include "egtb/syzygy.h"
#include "eval/nnue.h"

bool notices_enabled = false;

void notice_book() {
    if (!notices_enabled || !option_get_flag("OwnBook") || book_is_open()) return;
    uci_send_line("info string book file %s cannot be opened: no book moves", option_get("BookFile"));
}

// True when the path text names no directory at all (the default "<empty>", blanks or nothing).
static bool path_names_nothing(const char* path) {
    // strspn stops at the terminator at the latest, so empty or all-blank text leaves path[begin]
    // at '\0'.
    size_t begin = strspn(path, " \t");
    return path[begin] == '\0' || strcmp(path + begin, "<empty>") == 0;
}

void notice_tablebases() {
    if (!notices_enabled) return;
    const char* path = option_get("NalimovPath");
    if (path_names_nothing(path)) return;
    int tables = egtb_table_count();
    if (tables == 0) {
        uci_send_line("info string tablebases: no tables found in %s", path);
    } else {
        uci_send_line("info string tablebases: %d table%s of up to %d men found in %s", tables, tables == 1 ? "" : "s",
                      egtb_max_men, path);
    }
}

void notice_syzygy() {
    if (!notices_enabled) return;
    // One output line per report entry, so an empty report prints nothing.
    for (const std::string& line : syzygy_load_report) uci_send_line("info string Syzygy: %s", line.c_str());
}

void notice_network(const char* path, int status) {
    if (!notices_enabled) return;
    if (status == NNUE_OK) {
        uci_send_line("info string network %s loaded", path);
    } else {
        // The status arrives as a plain int and is cast back to the enum to look up its text.
        uci_send_line("info string network file %s %s: the built-in network stays in use", path,
                      nnue_status_text((nnue_load_status)status));
    }
}
