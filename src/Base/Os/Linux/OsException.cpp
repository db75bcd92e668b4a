#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include "Base/Os/OsException.h"

int OsExceptionSkipBreakpoint(ErrorException* exception) {
    if (exception->code != ERROR_EXCEPTION_BREAKPOINT) return ERROR_EXCEPTION_HANDLE;
    // The kernel checks the range: unreadable code fails instead of faulting again.
    uint8_t bytes[2];
    iovec local = {bytes, sizeof bytes};
    iovec remote = {(void*)exception->address, sizeof bytes};
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == (ssize_t)sizeof bytes && bytes[0] == 0xCC &&
        (bytes[1] == 0xC3 || bytes[1] == 0xCC))
        return ERROR_EXCEPTION_HANDLE;
    // The trap may already have left the instruction pointer past the breakpoint: set it, not add to it.
    ucontext_t* context = (ucontext_t*)exception->context;
    context->uc_mcontext.gregs[REG_RIP] = (greg_t)(exception->address + 1);
    return ERROR_EXCEPTION_CONTINUE;
}

// A thread's guard is a protected mapping below its stack that stays in place after the fault (unlike a
// one-shot guard page), and the handler runs on the alternate signal stack: there is nothing to re-arm.
unsigned OsStackOverflowReset(unsigned code) {
    return code == ERROR_EXCEPTION_STACK_OVERFLOW;
}
