// The UCI option table: every option is text, read by name where it is used.
#ifndef ORLAX_OPTIONS_H
#define ORLAX_OPTIONS_H

// The range of "UCI_Elo", written out in the option's declaration; the strength levels use
// the same numbers. The top is what the full-strength search measures on the levels' scale.
#define OPTION_ELO_MIN 1400
#define OPTION_ELO_MAX 2400
// From this rating up a level is the full-strength engine: the Modern search with the network.
#define OPTION_ELO_FULL 2400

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
// Of an option known under two names: the first name (side 0) or the second (side 1);
// nullptr for an option with one name. Setting either name stores the value under both.
const char* option_alias_of(const char* name, int side);
// Stores a copy of the value under the name; false (nothing changed) for an unknown name.
bool option_assign(const char* name, const char* value);
// The current value; an unknown name is fatal.
const char* option_get(const char* name);
// True for "true", "yes" or "1" in any case.
bool option_get_flag(const char* name);
// The option's value as an integer, clamped into its declared spin range.
int option_get_clamped(const char* name);
// A strength level of OPTION_ELO_FULL or more is set: the full-strength engine plays.
bool option_full_strength_level();
// True for an option of type button (pressed by "setoption name X" without a value).
bool option_is_button(const char* name);
// Prints the "option name ..." lines of the "uci" listing.
void option_print_all();

#endif
