/*
 * Turns a search score into win, draw and loss figures per mille by a logistic curve that shifts
 * with material. wdl_prepare fills a record from the options and the root before each search, and
 * wdl_text reads that record for every score reported afterwards. A draw known from the tables
 * replaces the curve, but a mate score overrides both.
 */
#include "search/wdl.h"

#include <cmath>
#include <cstdio>

#include "base/options.h"
#include "egtb/egtb.h"
#include "egtb/syzygy.h"

// Fitted by tools/wdl_fit.py (see docs/wdl_fit.md): a = A0 + A1 * t, b = B0 + B1 * t, t = material / 78.
static const double WDL_A0 = 170.66;
static const double WDL_A1 = -111.21;
static const double WDL_B0 = 56.80;
static const double WDL_B1 = 28.78;

static const int MATERIAL_MAX = 78;

int wdl_material(const board_state* board) {
    static const int VALUES[6] = {1, 3, 3, 5, 9, 0};
    int material = 0;
    // Neighbouring counts share a value, hence i / 2. The full starting set gives 16 + 12 + 12 +
    // 20 + 18 = 78; promotions can exceed that, so the sum is capped.
    for (int i = 0; i < 12; i++) material += VALUES[i / 2] * board->piece_counts[i];
    return material > MATERIAL_MAX ? MATERIAL_MAX : material;
}

wdl_figures wdl_from_score(int score, int material) {
    if (score > SCORE_MATE_THRESHOLD) return {1000, 0, 0};
    if (score < -SCORE_MATE_THRESHOLD) return {0, 0, 1000};
    if (material < 0) material = 0;
    if (material > MATERIAL_MAX) material = MATERIAL_MAX;
    double t = material / (double)MATERIAL_MAX;
    double a = WDL_A0 + WDL_A1 * t;
    double b = WDL_B0 + WDL_B1 * t;
    if (a < 0.0) a = 0.0;
    if (b < 1.0) b = 1.0;
    // With material 78, a is 59.45 and b is 85.58, so a score of 59 gives win 499, loss 200 and
    // draw 301.
    double win = 1.0 / (1.0 + std::exp((a - score) / b));
    double loss = 1.0 / (1.0 + std::exp((a + score) / b));
    wdl_figures figures;
    figures.win = (int)std::lround(win * 1000.0);
    figures.loss = (int)std::lround(loss * 1000.0);
    // Rounding both figures up can make 1001; taking the excess from loss keeps draw from going
    // negative.
    if (figures.win + figures.loss > 1000) figures.loss = 1000 - figures.win;
    figures.draw = 1000 - figures.win - figures.loss;
    return figures;
}

void wdl_prepare(wdl_root_record* wdl, const board_state* root) {
    wdl->shown = option_get_flag("UCI_ShowWDL");
    wdl->drawn = false;
    wdl->material = MATERIAL_MAX;
    if (!wdl->shown) return;
    wdl->material = wdl_material(root);
    int value;
    if (option_get_flag("EGTB") && egtb_probe_position(root, &value)) {
        wdl->drawn = value >= -SCORE_MATE_THRESHOLD && value <= SCORE_MATE_THRESHOLD;
    }
}

void wdl_text(const wdl_root_record* wdl, const syzygy_search_record* syzygy, int score, char* text, size_t size) {
    text[0] = '\0';
    if (!wdl->shown) return;
    // A draw the tables give for the root (Gaviota, or the Syzygy verdict of this search).
    bool drawn = wdl->drawn || syzygy->root_verdict == SYZYGY_DRAW;
    wdl_figures figures = drawn && score >= -SCORE_MATE_THRESHOLD && score <= SCORE_MATE_THRESHOLD
                              ? wdl_figures{0, 1000, 0}
                              : wdl_from_score(score, wdl->material);
    snprintf(text, size, " wdl %d %d %d", figures.win, figures.draw, figures.loss);
}
