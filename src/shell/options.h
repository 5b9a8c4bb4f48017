// The UCI option table: every option is text, read by name where it is used.
#ifndef ORLAX_OPTIONS_H
#define ORLAX_OPTIONS_H

struct option_entry {
    const char* name;
    bool declare;
    const char* default_value;
    const char* type_text;
    const char* range_text;
    char* value;
};

extern option_entry option_table[];

void option_load_defaults();
// Stores a copy of the value under the name; false (nothing changed) for an unknown name.
bool option_assign(const char* name, const char* value);
// The current value; an unknown name is fatal.
const char* option_get(const char* name);
// True for "true", "yes" or "1" in any case.
bool option_get_flag(const char* name);
// The option's value as an integer, clamped into its declared spin range.
int option_get_clamped(const char* name);
// Rebuilds whatever depends on the option (after the one-time initialisation).
void option_apply(const char* name);
// True for an option of type button (pressed by "setoption name X" without a value).
bool option_is_button(const char* name);
// Prints the "option name ..." lines of the "uci" listing.
void option_print_all();

#endif
