// King-move distance of two squares, by their difference.
#ifndef ORLAX_DISTANCE_H
#define ORLAX_DISTANCE_H

extern int square_distance_table[240];

// King-move distance for a difference of two real squares; -1 for other differences.
inline int square_distance(int delta) { return square_distance_table[delta + 119]; }

void distance_table_init();

#endif
