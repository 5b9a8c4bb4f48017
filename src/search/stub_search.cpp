// Temporary stand-in for the search.
#include "search/bench.h"
#include "search/hash.h"
#include "search/report.h"
#include "search/search.h"

search_limits_record search_limits;
search_flow_record search_flow;
hash_table_record hash_table;
move_list go_move_list;
void hash_init() {}
void hash_alloc() {}
void hash_free() {}
void hash_clear() {}
void search_prepare() {}
void search_set_limits(const go_request*, int) {}
void search_run(const board_state*) {}
void search_refresh_stats() {}
// Answers with the UCI null move, so the GUI still gets a bestmove line even though search_run
// does nothing; the text is fixed and no board is read.
void uci_report_final() { uci_send_line("bestmove 0000"); }
int bench_run(int) { return 0; }
