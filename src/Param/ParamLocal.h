#pragma once

namespace IParam {

// Overwrites with '*' the value of a password switch ("-password=v", "/password v", any case) and every
// other occurrence of the password, or before the parse (password null) of those values, in the arguments
// after the program's.
void HideInArgv(int argc, char** argv, const char16_t* password);
// Blanks the arguments of a command line that hold the password (its switch, its value, or the value run
// together with other switches), so that a relaunch from it goes without.
void BlankInCommandLine(char16_t* commandLine, const char16_t* password);
#ifdef VANDREL_TEST_HOOKS
// Tests start from zeros and empty texts, before any parse.
void ResetForTest();
void SetValueForTest(unsigned value, unsigned number);
#endif

} // namespace IParam
