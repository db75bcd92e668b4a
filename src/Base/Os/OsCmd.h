// The process's command line as one UTF-16 string, joined from argv with the Windows quoting rules
// (an argument holding a blank or a quote is quoted; quotes and the backslashes before them are escaped),
// and split back into argv by the same rules to start the program again.
#pragma once

// A start-up initialiser keeps the process's own arguments before the entry function runs; this replaces them.
void OsSetCommandLine(int argc, const char* const* argv);
// "" for a process started without any argument, not even its name.
const char16_t* OsGetCommandLine();
// The UTF-8 arguments of a command line, ending in a null pointer; argv[0] is read by the program-name
// rule (up to the next blank, or quoted up to the next quote). One block: the caller frees it with MemFree.
char** OsCommandLineToArgv(const char16_t* commandLine, unsigned* argc);
