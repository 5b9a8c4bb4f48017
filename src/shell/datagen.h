// "orlax datagen": self-play games with the engine's own search, written as training records.
#ifndef ORLAX_DATAGEN_H
#define ORLAX_DATAGEN_H

// Parses the flags (README.md lists them), plays until the target is met or a signal ends
// the run, appending whole games to the output; returns the exit status.
int command_datagen(int argc, char** argv);

#endif
