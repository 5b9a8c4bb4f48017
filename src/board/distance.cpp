/*
 * Builds the king-move distance lookup.
 */
#include "board/distance.h"

int square_distance_table[240];

void distance_table_init() {
    for (int i = 0; i < 240; i++) square_distance_table[i] = -1;
    for (int dr = -7; dr <= 7; dr++) {
        for (int df = -7; df <= 7; df++) {
            int ar = dr < 0 ? -dr : dr;
            int af = df < 0 ? -df : df;
            // A difference of 33, two ranks and one file, goes to slot 152 and holds 2.
            square_distance_table[dr * 16 + df + 119] = ar > af ? ar : af;
        }
    }
}
