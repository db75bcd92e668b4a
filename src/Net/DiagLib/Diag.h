// The network diagnostic: a small dialog that runs six tests of the machine's network and the game's
// servers, and writes what it found into a log file.
#pragma once

// Runs the dialog to its end on the calling thread and writes the log; 1 when the player chose to view the
// results (the log is then opened), 0 when the run was cancelled, -1 when no dialog could be shown.
int DiagRun(const char16_t* logFilePath);
const char16_t* DiagGetLogFileName(); // "NetworkDiag.log"
