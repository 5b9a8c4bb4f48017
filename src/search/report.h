// Everything the engine tells the GUI about a search; the main worker's figures.
#ifndef ORLAX_REPORT_H
#define ORLAX_REPORT_H

struct search_worker;

// The time, node and table lines, at most once a second.
void uci_report_progress(search_worker* worker);
// The last progress lines and "bestmove" with the expected reply.
void uci_report_final(search_worker* worker);
// A line of every root move searched of the first count.
void uci_report_lines(const search_worker* worker, int count);
// The book's move as its one line.
void uci_report_best_line(const search_worker* worker);
// The best line as the first line of a report, with every figure a report line has (a
// strength level's choice).
void uci_report_chosen_line(const search_worker* worker);
int score_to_mate_moves(int score);

#endif
