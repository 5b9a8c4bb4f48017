// Search parameters read from the options at every "go".
#ifndef ORLAX_SEARCH_PARAMS_H
#define ORLAX_SEARCH_PARAMS_H

struct search_params_record {
    int multipv;
    bool egtb_enabled;
    int egtb_depth;
    bool null_enabled;
    bool null_fail_high_only;
    int null_reduction;
    bool verify_enabled;
    bool verify_endgame_only;
    int verify_reduction;
    bool hist1_enabled;
    int hist1_depth;
    bool hist1_pv;
    int hist1_skip;
    int hist1_threshold;
    int hist1_reduction;
    bool hist1_leaf;
    bool hist2_enabled;
    int hist2_depth;
    bool hist2_pv;
    int hist2_skip;
    int hist2_threshold;
    int hist2_reduction;
    bool hist2_leaf;
    bool hist_research;
    bool ext_futility_enabled;
    int ext_futility_margin;
    // The Modern search (option "Search", or a strength level that plays it) in place of
    // the Classic one.
    bool modern;
};

// True when the options ask for the Modern search: "Search" set to "Modern", or a strength
// level at or above LEVEL_MODERN_ELO.
bool search_modern_selected();

// Fills the record from the options.
void search_read_parameters(search_params_record* params);

#endif
