/*
 * Stacks each option's old value in saved, and restore_to assigns them back.
 */
#include "support/option_guard.h"

#include "base/options.h"

void option_guard::set(const char* name, const char* value) {
    saved.emplace_back(name, option_get(name));
    option_assign(name, value);
}

void option_guard::restore_to(size_t mark) {
    // Newest first matters: an option set twice ends at its earliest saved value.
    while (saved.size() > mark) {
        option_assign(saved.back().first.c_str(), saved.back().second.c_str());
        saved.pop_back();
    }
}
