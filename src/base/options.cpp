/*
 * Holds the engine's options as text in one table and answers lookups by name, ignoring case. The
 * value column starts out null, so option_load_defaults has to run before a reader or the listing
 * touches it. From then on option_assign replaces texts without checking them against the declared
 * type or range, and the readers interpret the text when asked: as a flag, as a clamped integer or
 * as it stands. Stored texts are heap copies owned by the table, and a store frees the one it
 * replaces.
 */
#include "base/options.h"

#include <cstdlib>
#include <cstring>

#include "base/runtime.h"

#define SPIN "spin"
#define CHECK "check"
#define COMBO "combo"
#define STRING "string"
#define BUTTON "button"
#define TEXT_OF(x) #x
// The arguments pass through this macro before TEXT_OF turns them into text, which is what lets a
// macro name expand first: RANGE_TEXT(OPTION_ELO_MIN, OPTION_ELO_MAX) gives "min 1400 max 2400".
// Calling TEXT_OF directly on the name would give the name itself. The bounds have to expand to
// plain numbers, because an expression would be copied unevaluated.
#define RANGE_TEXT(low, high) "min " TEXT_OF(low) " max " TEXT_OF(high)

// Rows are listed in this order, and the row with a null name ends every loop over the table, so
// it has to stay last. The range text has two readers: it is sent to the GUI as written, and
// option_get_clamped parses it, so a spin row needs exactly the form "min N max N".
option_entry option_table[] = {
    {"Hash", true, "16", SPIN, "min 4 max 65536", nullptr},
    {"NalimovPath", true, "<empty>", STRING, "", nullptr},
    {"NalimovCache", true, "4", SPIN, "min 1 max 1024", nullptr},
    {"Ponder", true, "false", CHECK, "", nullptr},
    {"OwnBook", true, "true", CHECK, "", nullptr},
    {"MultiPV", true, "1", SPIN, "min 1 max 256", nullptr},
    {"UCI_Chess960", true, "false", CHECK, "", nullptr},
    {"UCI_EngineAbout", true, "Orlax by Narvelle, see https://orlax-chess.org", STRING, "", nullptr},
    {"BookFile", true, "book.bin", STRING, "", nullptr},
    {"Time Allocation", true, "100", SPIN, "min 0 max 400", nullptr},
    {"EGTB", true, "true", CHECK, "", nullptr},
    {"EGTB Depth", true, "8", SPIN, "min 0 max 20", nullptr},
    {"NullMove Pruning", true, "Always", COMBO, "var Always var Fail High var Never", nullptr},
    {"NullMove Reduction", true, "3", SPIN, "min 1 max 3", nullptr},
    {"Verification Search", true, "Always", COMBO, "var Always var Endgame var Never", nullptr},
    {"Verification Reduction", true, "5", SPIN, "min 1 max 6", nullptr},
    {"History Pruning 1", true, "true", CHECK, "", nullptr},
    {"History Depth 1", true, "1", SPIN, "min 1 max 8", nullptr},
    {"History PV Node 1", true, "false", CHECK, "", nullptr},
    {"History Move Skip 1", true, "3", SPIN, "min 1 max 5", nullptr},
    {"History Threshold 1", true, "40", SPIN, "min 0 max 100", nullptr},
    {"History Reduction 1", true, "2", SPIN, "min 1 max 3", nullptr},
    {"History Leaf Pruning 1", true, "true", CHECK, "", nullptr},
    {"History Pruning 2", true, "true", CHECK, "", nullptr},
    {"History Depth 2", true, "1", SPIN, "min 1 max 8", nullptr},
    {"History PV Node 2", true, "false", CHECK, "", nullptr},
    {"History Move Skip 2", true, "5", SPIN, "min 1 max 5", nullptr},
    {"History Threshold 2", true, "70", SPIN, "min 0 max 100", nullptr},
    {"History Reduction 2", true, "1", SPIN, "min 1 max 3", nullptr},
    {"History Leaf Pruning 2", true, "true", CHECK, "", nullptr},
    {"History ReSearch", true, "true", CHECK, "", nullptr},
    {"Extended Futility Pruning", true, "true", CHECK, "", nullptr},
    {"Extended Futility Margin", true, "300", SPIN, "min 0 max 1000", nullptr},
    {"Material", true, "100", SPIN, "min 0 max 400", nullptr},
    {"Piece Activity", true, "100", SPIN, "min 0 max 400", nullptr},
    {"King Safety", true, "100", SPIN, "min 0 max 400", nullptr},
    {"Pawn Structure", true, "100", SPIN, "min 0 max 400", nullptr},
    {"Passed Pawns", true, "100", SPIN, "min 0 max 400", nullptr},
    {"Pawn", true, "100", SPIN, "min 0 max 400", nullptr},
    {"Knight", true, "100", SPIN, "min 0 max 400", nullptr},
    {"Bishop", true, "100", SPIN, "min 0 max 400", nullptr},
    {"Rook", true, "100", SPIN, "min 0 max 400", nullptr},
    {"Queen", true, "100", SPIN, "min 0 max 400", nullptr},
    {"Bishop Pair", true, "100", SPIN, "min 0 max 400", nullptr},
    {"Pawn Duo", true, "false", CHECK, "", nullptr},
    {"Pawn Duo Weight", true, "4", SPIN, "min 0 max 10", nullptr},
    {"Pawn Duo Weight (Endgame)", true, "0", SPIN, "min 0 max 10", nullptr},
    {"Pawn Duo File a+b", true, "1", SPIN, "min 0 max 25", nullptr},
    {"Pawn Duo File b+c", true, "2", SPIN, "min 0 max 25", nullptr},
    {"Pawn Duo File c+d", true, "3", SPIN, "min 0 max 25", nullptr},
    {"Pawn Duo File d+e", true, "4", SPIN, "min 0 max 25", nullptr},
    {"Pawn Duo Rank 2", true, "0", SPIN, "min 0 max 25", nullptr},
    {"Pawn Duo Rank 3", true, "0", SPIN, "min 0 max 25", nullptr},
    {"Pawn Duo Rank 4", true, "4", SPIN, "min 0 max 25", nullptr},
    {"Pawn Duo Rank 5", true, "5", SPIN, "min 0 max 25", nullptr},
    {"Pawn Duo Rank 6", true, "6", SPIN, "min 0 max 25", nullptr},
    {"Pawn Duo Rank 7", true, "7", SPIN, "min 0 max 25", nullptr},
    {"Contempt Factor", true, "0", SPIN, "min -1000 max 1000", nullptr},
    {"UCI_AnalyseMode", true, "false", CHECK, "", nullptr},
    {"GaviotaTbPath", true, "<empty>", STRING, "", nullptr},
    {"UCI_LimitStrength", true, "false", CHECK, "", nullptr},
    {"UCI_Elo", true, "2000", SPIN, RANGE_TEXT(OPTION_ELO_MIN, OPTION_ELO_MAX), nullptr},
    {"Strength Seed", true, "0", SPIN, "min 0 max 2147483647", nullptr},
    {"Clear Hash", true, "", BUTTON, "", nullptr},
    {"UCI_ShowWDL", true, "false", CHECK, "", nullptr},
    {"Move Overhead", true, "50", SPIN, "min 0 max 5000", nullptr},
    {"Threads", true, "1", SPIN, "min 1 max 256", nullptr},
    {"SyzygyPath", true, "<empty>", STRING, "", nullptr},
    {"SyzygyProbeDepth", true, "1", SPIN, "min 1 max 100", nullptr},
    {"Syzygy50MoveRule", true, "true", CHECK, "", nullptr},
    {"SyzygyProbeLimit", true, "7", SPIN, "min 0 max 7", nullptr},
    {"Search", true, "Classic", COMBO, "var Classic var Modern", nullptr},
    {"Use NNUE", true, "false", CHECK, "", nullptr},
    {"EvalFile", true, "<internal>", STRING, "", nullptr},
    {nullptr, false, nullptr, nullptr, nullptr, nullptr},
};

// Returns a pointer to the live row, so callers change the table through it; null means that no
// row has the name. The first match wins, so names that differ only in case would hide the later
// row.
static option_entry* option_find(const char* name) {
    for (option_entry* row = option_table; row->name != nullptr; row++) {
        if (text_equal_nocase(row->name, name)) return row;
    }
    return nullptr;
}

// Options that are one setting under two names: GUIs hand their Gaviota directories to
// "GaviotaTbPath", which sets the same tables as "NalimovPath". Setting either name stores
// the value under both, and the rebuild steps run under the first name of the pair.
static const char* const option_aliases[][2] = {{"NalimovPath", "GaviotaTbPath"}};

// The side indexes the pair directly and must be 0 or 1. The result is the spelling in
// option_aliases, not the caller's: "gaviotatbpath" with side 0 gives "NalimovPath".
const char* option_alias_of(const char* name, int side) {
    for (const auto& pair : option_aliases) {
        if (text_equal_nocase(name, pair[0]) || text_equal_nocase(name, pair[1])) return pair[side];
    }
    return nullptr;
}

void option_load_defaults() {
    for (option_entry* row = option_table; row->name != nullptr; row++) {
        // On the first call the value is still null, which free accepts. A later call resets the
        // options to their defaults and ends the life of pointers that option_get handed out
        // before.
        free(row->value);
        row->value = text_duplicate(row->default_value);
    }
}

static void option_store(option_entry* row, const char* value) {
    // The copy is taken before the old text is freed, so this single store also works when value
    // points at the row's own current text.
    char* copy = text_duplicate(value);
    free(row->value);
    row->value = copy;
}

bool option_assign(const char* name, const char* value) {
    option_entry* row = option_find(name);
    if (row == nullptr) return false;
    option_store(row, value);
    // One side of the pair is the row just stored, which the test against row skips; the other
    // side gets the same text. For "GaviotaTbPath", side 0 stores under "NalimovPath" and side 1
    // finds the row itself. An option without an alias gets null on both sides and nothing more
    // happens.
    for (int side = 0; side < 2; side++) {
        const char* alias = option_alias_of(name, side);
        option_entry* other = alias == nullptr ? nullptr : option_find(alias);
        if (other != nullptr && other != row) option_store(other, value);
    }
    return true;
}

// The pointer returned is the table's own text. It lasts until the option or its alias is next
// stored or the defaults are reloaded, so a caller that keeps it longer needs a copy.
const char* option_get(const char* name) {
    option_entry* row = option_find(name);
    if (row == nullptr) fatal_error("option_get(): unknown option \"%s\"\n", name);
    return row->value;
}

bool option_get_flag(const char* name) {
    const char* value = option_get(name);
    // Any other text counts as false, including "on" and the empty string.
    return text_equal_nocase(value, "true") || text_equal_nocase(value, "yes") || text_equal_nocase(value, "1");
}

// Values are stored as given; readers that feed the search or the evaluation hold them to
// the declared range so that an odd value cannot make the search run away.
int option_get_clamped(const char* name) {
    option_entry* row = option_find(name);
    if (row == nullptr) fatal_error("option_get(): unknown option \"%s\"\n", name);
    // Text that does not start with a number reads as 0 and is then clamped like any value: for
    // "Hash", "abc" becomes 4 and "99999" becomes 65536.
    long value = strtol(row->value, nullptr, 10);
    long low = 0, high = 0;
    // Both bounds must parse for the clamp to apply. A check, string or combo row has no such
    // text, so its number comes back as strtol read it.
    if (sscanf(row->range_text, "min %ld max %ld", &low, &high) == 2) {
        if (value < low) value = low;
        if (value > high) value = high;
    }
    // The ranges declared in the table fit a 32-bit int, the widest ending at 2147483647, so a
    // clamped value survives the narrowing.
    return (int)value;
}

bool option_full_strength_level() {
    // OPTION_ELO_FULL equals the top of the range, so after clamping only that top value passes:
    // 2399 is false, 2400 is true, and a stored 3000 is clamped to 2400 and is true as well.
    return option_get_flag("UCI_LimitStrength") && option_get_clamped("UCI_Elo") >= OPTION_ELO_FULL;
}

// Prints the value column rather than default_value, so the defaults must be loaded first.
void option_print_all() {
    for (option_entry* row = option_table; row->name != nullptr; row++) {
        // A row with declare off is only left out of the listing; it can still be set and read by
        // name.
        if (!row->declare) continue;
        // A button holds no value, so its line stops after the type, with no default field.
        if (strcmp(row->type_text, BUTTON) == 0) {
            uci_send_line("option name %s type %s", row->name, row->type_text);
        } else if (row->range_text[0] != '\0') {
            // Spin and combo rows end with their range text, as in "option name Hash type spin
            // default 16 min 4 max 65536".
            uci_send_line("option name %s type %s default %s %s", row->name, row->type_text, row->value, row->range_text);
        } else {
            uci_send_line("option name %s type %s default %s", row->name, row->type_text, row->value);
        }
    }
}

bool option_is_button(const char* name) {
    option_entry* row = option_find(name);
    // An unknown name gives false here instead of the fatal error of option_get, so a name can be
    // tested before it is known to exist.
    return row != nullptr && strcmp(row->type_text, BUTTON) == 0;
}
