// Fatal checks: a broken rule of the program itself ends it with a crash report ("Quillmere.log" in the log
// folder, "Crash.dmp" in the dump folder), a short summary on standard error and exit code 1.
#pragma once

// Never returns. file may be null (the caller's module); the report names it without its extension.
[[noreturn]] void ErrorAssert(const char* expression, const char* file, int line);

#define ASSERT(expr) ((expr) ? (void)0 : ErrorAssert(#expr, __FILE__, __LINE__))
// Tests expr and reports text: where the report must read otherwise than the code that is tested.
#define ASSERT_TEXT(expr, text) ((expr) ? (void)0 : ErrorAssert(text, __FILE__, __LINE__))
#define ASSERT_SWITCH(var) ErrorAssert("No valid case for switch variable '" #var "'", __FILE__, __LINE__)
#define FATAL(text) ErrorAssert(text, __FILE__, __LINE__)

// Appends a titled section to the text that ends every later assertion and exception report.
void ErrorReportAddText(const char* title, const char* text);
// Replaces crash-dialog text index (0-9; others are ignored); the text must live for the whole run.
void ErrorSetText(unsigned index, const char* text);
// Crash-dialog text index (0-9): the English one until ErrorSetText replaces it.
const char* ErrorGetText(unsigned index);
// Each takes effect only while its folder is not fixed yet. The log folder is fixed by its first use: a
// report made before it is set goes to the program folder. A relative dump folder lies below the program
// folder; the dump folder is created with its parents.
void ErrorSetLogFolder(const char16_t* path);
void ErrorSetDumpFolder(const char16_t* path);
// A failing process makes no leak report; every fatal path calls it before it ends the process.
void ErrorSetFailing();
// Stores to address 0 and loops: where the watchdog sends a deadlocked thread, so it crashes on its own stack.
[[noreturn]] void ErrorCrashNow();
// Gives the calling thread the alternate signal stack on which its stack overflow is reported; every thread
// the program creates calls it first (the main thread has one from the start).
void ErrorThreadAttach();
