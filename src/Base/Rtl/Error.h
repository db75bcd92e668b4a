// Fatal checks: a broken rule of the program itself ends it with a crash report.
#pragma once

// Never returns. file may be null (the caller's module).
[[noreturn]] void ErrorAssert(const char* expression, const char* file, int line);

#define ASSERT(expr) ((expr) ? (void)0 : ErrorAssert(#expr, __FILE__, __LINE__))
#define ASSERT_SWITCH(var) ErrorAssert("No valid case for switch variable '" #var "'", __FILE__, __LINE__)
#define FATAL(text) ErrorAssert(text, __FILE__, __LINE__)
