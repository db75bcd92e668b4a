/*
 * Writes messages to the open log files through one sink, installed with the first file and
 * removed with the last. A file's number is its place in the array plus one, so closing empties
 * its slot instead of moving the others. The lock covers the writing too, so lines from different
 * threads do not mix and no file closes during a write.
 */
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/LogLocal.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

namespace {

const char* const s_types[] = {"Debug", "Perf", "Error", "Fatal"};

void FileSink(unsigned severity, const char16_t* text) {
    ASSERT(severity < arrsize(s_types));
    // Up to three bytes per UTF-16 unit, formatted before the lock is taken.
    char line[8 + 3 * 1024];
    // The longest line fits: 5 letters of type, 2 for colon and space, 3 * 1023 bytes of text, the
    // newline and the final zero make 3078 of 3080.
    StrPrintfA(line, sizeof line, "%s: %S\n", s_types[severity], text);
    ILog::State* state = ILog::GetState();
    state->lock.Enter();
    for (unsigned i = 0; i < state->files.Count(); ++i) {
        if (FILE* file = state->files[i]) {
            std::fputs(line, file);
            std::fflush(file);
        }
    }
    state->lock.Leave();
}

} // namespace

unsigned LogFileOpen(const char16_t* path) {
    // The log may hold what the player typed: it is the player's alone.
    FILE* file = OsOpenPrivateFile(path);
    if (!file) return 0;
    ILog::State* state = ILog::GetState();
    state->lock.Enter();
    unsigned index = 0;
    while (index < state->files.Count() && state->files[index])
        ++index;
    if (index == state->files.Count())
        state->files.Add(file);
    else
        state->files[index] = file;
    if (!state->openFiles++) ILog::InstallSink(FileSink);
    state->lock.Leave();
    return index + 1;
}

void LogFileClose(unsigned file) {
    ILog::State* state = ILog::GetState();
    state->lock.Enter();
    if (file >= 1 && file <= state->files.Count() && state->files[file - 1]) {
        std::fclose(state->files[file - 1]);
        state->files[file - 1] = nullptr;
        // Only empty slots at the end can go without renumbering a file: closing 2 of 3 keeps
        // three slots, closing 3 after that leaves one.
        while (state->files.Count() && !state->files.Top())
            state->files.Trunc(state->files.Count() - 1);
        if (!--state->openFiles) LogRemoveSink(FileSink);
    }
    state->lock.Leave();
}
