// "info string" lines that tell the user about files the engine could not use: the book and
// the tablebases. Printed when the setting takes effect (the one-time initialisation or a
// later "setoption"), never while a search runs.
#ifndef ORLAX_NOTICES_H
#define ORLAX_NOTICES_H

// Off for the developer commands and in-process use; the UCI session turns it on.
extern bool notices_enabled;

// When "OwnBook" is on and the file of "BookFile" is not open: one line saying so.
void notice_book();
// When "NalimovPath" names directories: how many tables were found there, or that none were.
void notice_tablebases();
// After the Syzygy tables were loaded: what was found and what was refused.
void notice_syzygy();
// After an "EvalFile" was read (not for the built-in network): loaded, or why not.
void notice_network(const char* path, int status);

#endif
