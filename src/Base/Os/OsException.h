// Recovery services for the crash filter and handler. They run on the thread that raised the exception, in
// its signal handler, and touch only that thread's stack and context.
#pragma once
#include "Base/Os/Linux/Exe/ErrDump/EdError.h"

// ERROR_EXCEPTION_HANDLE unless the exception is a breakpoint that is no crash: a breakpoint instruction
// followed by a return or another breakpoint is left by a crash; any other (or unreadable code) is skipped:
// the context's instruction pointer moves past it and ERROR_EXCEPTION_CONTINUE is returned.
int OsExceptionSkipBreakpoint(ErrorException* exception);
// 1 when the code is a stack overflow, whose guard is in place again, else 0.
unsigned OsStackOverflowReset(unsigned code);
