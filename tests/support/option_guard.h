// Options set for one test and put back afterwards, newest first.
#ifndef ORLAX_TEST_OPTION_GUARD_H
#define ORLAX_TEST_OPTION_GUARD_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct option_guard {
    std::vector<std::pair<std::string, std::string>> saved;

    // Notes the option's value and assigns the new one.
    void set(const char* name, const char* value);
    // How many options are set now: restore_to(mark()) later undoes what came between.
    size_t mark() const { return saved.size(); }
    // Puts back the values of the options set since the mark, newest first.
    void restore_to(size_t mark);
    void restore() { restore_to(0); }
    ~option_guard() { restore(); }
};

#endif
