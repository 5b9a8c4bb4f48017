/*
 * Turns the option texts into one plain record, so that the search can read fields instead of
 * looking up options. search_read_parameters fills every field in one pass: numbers come clamped,
 * switches as flags, and the two three-way modes are each split into a pair of flags.
 * search_modern_selected supplies the last field and can also be asked on its own.
 */
#include "search/params.h"

#include "base/options.h"
#include "base/runtime.h"

// Numbers are held to their declared ranges, so no option value can turn a reduction
// into an extension or make the search run away.
static int history_threshold(const char* name) { return (option_get_clamped(name) * 16384 + 50) / 100; }

void search_read_parameters(search_params_record* params) {
    search_params_record& p = *params;
    p.multipv = option_get_clamped("MultiPV");
    p.egtb_enabled = option_get_flag("EGTB");
    p.egtb_depth = option_get_clamped("EGTB Depth");
    // A setting of 0 is stored as -128, well below zero, so it does not stay a limit at depth 0.
    if (p.egtb_depth == 0) p.egtb_depth = -128;

    const char* null_mode = option_get("NullMove Pruning");
    p.null_enabled = !text_equal_nocase(null_mode, "Never");
    // Text other than "Never" and "Always" selects the restricted mode, with both flags true;
    // "Never" clears both, so this flag is not set without null_enabled.
    p.null_fail_high_only = p.null_enabled && !text_equal_nocase(null_mode, "Always");
    p.null_reduction = option_get_clamped("NullMove Reduction");

    const char* verify_mode = option_get("Verification Search");
    p.verify_enabled = !text_equal_nocase(verify_mode, "Never");
    p.verify_endgame_only = p.verify_enabled && !text_equal_nocase(verify_mode, "Always");
    p.verify_reduction = option_get_clamped("Verification Reduction");

    p.hist1_enabled = option_get_flag("History Pruning 1");
    p.hist1_depth = option_get_clamped("History Depth 1");
    p.hist1_pv = option_get_flag("History PV Node 1");
    p.hist1_skip = option_get_clamped("History Move Skip 1");
    // The percentage becomes a share of 16384, rounded to nearest: 60 gives (983040 + 50) / 100 =
    // 9830.
    p.hist1_threshold = history_threshold("History Threshold 1");
    p.hist1_reduction = option_get_clamped("History Reduction 1");
    p.hist1_leaf = option_get_flag("History Leaf Pruning 1");

    p.hist2_enabled = option_get_flag("History Pruning 2");
    p.hist2_depth = option_get_clamped("History Depth 2");
    p.hist2_pv = option_get_flag("History PV Node 2");
    p.hist2_skip = option_get_clamped("History Move Skip 2");
    p.hist2_threshold = history_threshold("History Threshold 2");
    p.hist2_reduction = option_get_clamped("History Reduction 2");
    p.hist2_leaf = option_get_flag("History Leaf Pruning 2");

    p.hist_research = option_get_flag("History ReSearch");
    p.ext_futility_enabled = option_get_flag("Extended Futility Pruning");
    p.ext_futility_margin = option_get_clamped("Extended Futility Margin");
    p.modern = search_modern_selected();
}

bool search_modern_selected() {
    if (text_equal_nocase(option_get("Search"), "Modern")) return true;
    // Reached only when the option does not name Modern, so a strength level can still switch it
    // on.
    return option_full_strength_level();
}
