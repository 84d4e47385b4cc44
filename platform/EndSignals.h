#pragma once
// SIGINT and SIGTERM end the program, also while the main loop is held up (a script that never
// returns): the signal asks the main loop to quit as closing the window does, and a program still
// running kEndGraceMs later (the main loop quits within a frame) ends there, with exit status 128 + the
// signal. A second signal ends it at once. Install before the first SDL subsystem, which then leaves these
// signals to us.
void InstallEndSignals();

constexpr int kEndGraceMs = 500;
