#include <fcntl.h>
#include <unistd.h>

#include "Base/Os/Linux/Exe/ErrDump/EdLocal.h"
#include "Base/Rtl/Str.h"

extern "C" char __executable_start;

// "Crash.dmp": the context and stacks of the reported threads, little-endian, written field by field. Each
// report replaces the previous dump.
//
//   header  u32 magic 0x504D4456 ("VDMP"), u32 version 1,
//           u32 exception code (0: no exception, a failed check or a thread dump),
//           u32 exception flags (1: an access violation by a write), u64 exception address,
//           u64 load address of the executable (to resolve the addresses offline), u32 process id,
//           u32 thread count
//   thread  u32 thread id, u32 flags (1: its context could be read),
//           u32 register count (19), then that many u64: rax rbx rcx rdx rsi rdi rbp rsp r8-r15 rip eflags and
//           the cs/gs/fs word,
//           u32 frame count (at most 100), then per frame u64 instruction address, u64 frame address,
//           u64 address of the stack copy (the stack pointer), u32 bytes, the bytes of the stack from there up
//           (at most 16 KB, cut at the first unreadable page)
namespace {

constexpr uint32_t DUMP_MAGIC = 0x504D4456;
constexpr uint32_t DUMP_VERSION = 1;
constexpr unsigned DUMP_STACK_BYTES = 16 * 1024;

// Filled only by the thread that holds the report.
uint8_t s_stackCopy[DUMP_STACK_BYTES];

struct Writer {
    int file;
    uint8_t buffer[4096];
    unsigned used;
    bool failed;

    void Flush() {
        for (unsigned done = 0; done < used && !failed;) {
            ssize_t written = write(file, buffer + done, used - done);
            if (written <= 0)
                failed = true;
            else
                done += (unsigned)written;
        }
        used = 0;
    }
    void Bytes(const void* data, unsigned bytes) {
        const uint8_t* source = (const uint8_t*)data;
        while (bytes) {
            if (used == sizeof buffer) Flush();
            unsigned chunk = bytes < sizeof buffer - used ? bytes : (unsigned)sizeof buffer - used;
            for (unsigned i = 0; i < chunk; ++i)
                buffer[used + i] = source[i];
            used += chunk;
            source += chunk;
            bytes -= chunk;
        }
    }
    void U32(uint32_t value) {
        uint8_t le[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
        Bytes(le, sizeof le);
    }
    void U64(uint64_t value) {
        U32((uint32_t)value);
        U32((uint32_t)(value >> 32));
    }
};

// Bytes readable from address up, page by page.
unsigned CopyStack(uintptr_t address) {
    unsigned copied = 0;
    while (copied < DUMP_STACK_BYTES) {
        uintptr_t pageEnd = ((address + copied) | 4095) + 1;
        unsigned chunk = (unsigned)(pageEnd - (address + copied));
        if (chunk > DUMP_STACK_BYTES - copied) chunk = DUMP_STACK_BYTES - copied;
        if (!IEd::ReadMemory(s_stackCopy + copied, address + copied, chunk)) break;
        copied += chunk;
    }
    return copied;
}

} // namespace

void IEd::ErrorWriteMinidump(const ErrorException* exception, const ThreadState* threads, unsigned count) {
    char16_t path[MAX_PATH];
    DumpPath(path, MAX_PATH);
    char ansiPath[3 * MAX_PATH];
    StrUnicodeToAnsi(ansiPath, path, sizeof ansiPath);
    static Writer s_writer;
    Writer* out = &s_writer;
    out->file = open(ansiPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out->file < 0) return;
    out->used = 0;
    out->failed = false;

    out->U32(DUMP_MAGIC);
    out->U32(DUMP_VERSION);
    out->U32(exception ? exception->code : 0);
    out->U32(exception && exception->write ? 1 : 0);
    out->U64(exception ? exception->address : 0);
    out->U64((uintptr_t)&__executable_start);
    out->U32((uint32_t)getpid());
    out->U32(count);
    for (unsigned t = 0; t < count; ++t) {
        const ThreadState* state = &threads[t];
        out->U32((uint32_t)state->tid);
        out->U32(state->hasContext ? 1 : 0);
        unsigned registers = state->hasContext ? (unsigned)REGISTER_COUNT : 0;
        out->U32(registers);
        for (unsigned i = 0; i < registers; ++i)
            out->U64(state->regs[i]);
        unsigned frames = state->hasContext ? state->frameCount : 0;
        out->U32(frames);
        for (unsigned i = 0; i < frames; ++i) {
            out->U64(state->framePc[i]);
            out->U64(state->frameCfa[i]);
        }
        uintptr_t stack = state->hasContext ? (uintptr_t)state->regs[REGISTER_RSP] : 0;
        unsigned bytes = stack ? CopyStack(stack) : 0;
        out->U64(stack);
        out->U32(bytes);
        out->Bytes(s_stackCopy, bytes);
    }
    out->Flush();
    close(out->file);
}
