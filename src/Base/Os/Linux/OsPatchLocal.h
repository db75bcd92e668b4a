#pragma once

namespace IOsPatch {

constexpr unsigned WRITE_PIECE_BYTES = 65536;
constexpr unsigned COMMAND_LINE_CHARS = 520;
constexpr unsigned ASIDE_NAMES = 100;   // ".000" to ".099" for a busy file
constexpr unsigned COPY_NAMES = 1000;   // ".000" to ".999" for a copy when ".tmp" cannot be written
constexpr unsigned COPY_WAIT_MS = 2000; // the old process may still be ending

// Takes the patch mutex, waiting without limit; does nothing while this process holds it.
void OsPatchLock();
void Unlock();
// A descriptor or OS_INVALID_FILE. A write open is exclusive and creates the file; a read open shares
// reading. The first failure of a write moves the file aside (its new name to movedTo, MAX_PATH, when given);
// later sharing violations are retried in steps of at most 50 ms until the budget is spent.
int OsPatchOpenFile(const char16_t* path, bool write, unsigned budgetMs, char16_t* movedTo = nullptr);
// Starts path with the current arguments; non-zero on success.
unsigned OsPatchRun(const char16_t* path, bool image);
// "\"path\"" followed by the arguments of commandLine (all after its program token, from the first blank on)
// and " -image" when asked; cut to chars.
void MakeCommandLine(char16_t* dst, unsigned chars, const char16_t* commandLine, const char16_t* path, bool image);

} // namespace IOsPatch
