/*
 * Keeps formatted lines in a fixed table filled from the front, where s_count is both the next
 * free slot and the number of valid lines. One lock guards table and count together. Readers
 * receive copies, so no pointer into the table leaves the lock.
 */
#include "Support/CallLog.h"

#include <cstdarg>

#include "Base/Os/OsLock.h"
#include "Base/Rtl/Str.h"

static CCritSect s_lock;
static char s_lines[CALL_LOG_LINES][CALL_LOG_CHARS];
static unsigned s_count;

void CallLogAdd(const char* format, ...) {
    // Formatted on the caller's own stack, so the lock is held only for the copy.
    char line[CALL_LOG_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfVA(line, CALL_LOG_CHARS, format, args);
    va_end(args);
    s_lock.Enter();
    if (s_count < CALL_LOG_LINES) StrCopyA(s_lines[s_count++], line, CALL_LOG_CHARS);
    s_lock.Leave();
}

unsigned CallLogCount() {
    s_lock.Enter();
    unsigned count = s_count;
    s_lock.Leave();
    return count;
}

bool CallLogGet(unsigned index, char* dst) {
    s_lock.Enter();
    bool found = index < s_count;
    if (found) StrCopyA(dst, s_lines[index], CALL_LOG_CHARS);
    s_lock.Leave();
    return found;
}

void CallLogClear() {
    s_lock.Enter();
    // The old text stays in the table, out of reach until its slot is written again.
    s_count = 0;
    s_lock.Leave();
}
