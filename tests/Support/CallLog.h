// The tests' record of calls: a test's doubles add one line per call they take, naming it and its arguments, so
// that the test can check what was asked of them and in which order. Any thread.
#pragma once

constexpr unsigned CALL_LOG_LINES = 512; // later lines are dropped
constexpr unsigned CALL_LOG_CHARS = 128; // a longer line is cut

void CallLogAdd(const char* format, ...);
unsigned CallLogCount();
// Copies line index into dst (CALL_LOG_CHARS bytes); false past the last line.
bool CallLogGet(unsigned index, char* dst);
void CallLogClear();
