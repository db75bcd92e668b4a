// Calls into subsystems that are not built yet: each of their seams adds one line naming the call and its
// arguments, so that tests can check what the program asked of them and in which order. Any thread.
#pragma once

constexpr unsigned CALL_LOG_LINES = 512; // later lines are dropped
constexpr unsigned CALL_LOG_CHARS = 128; // a longer line is cut

void CallLogAdd(const char* format, ...);
unsigned CallLogCount();
// Copies line index into dst (CALL_LOG_CHARS bytes); false past the last line.
bool CallLogGet(unsigned index, char* dst);
void CallLogClear();
