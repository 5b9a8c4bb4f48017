// Everything the engine tells the GUI about a search.
#ifndef ORLAX_REPORT_H
#define ORLAX_REPORT_H

void uci_report_progress();
void uci_report_final();
void uci_report_lines(int count);
void uci_report_best_line();
int score_to_mate_moves(int score);

#endif
