/*
 * Checks clipboard text and the handling of breakpoint exceptions through the public Os calls. The
 * clipboard tests write a text and read it back through one helper, with limits around its length,
 * then run misuse in death-test children. The exception tests raise nothing: they build an
 * ErrorException by hand, with code bytes or an unreadable page as its address, and judge both the
 * returned verdict and the instruction pointer left in the context.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <string>

#include "Base/Os/OsClipboard.h"
#include "Base/Os/OsException.h"
#include "Base/Rtl/Array.h"

namespace {

// The returned pointer is the array's own storage, so the text is copied into the string before
// the array goes away.
std::u16string Get(unsigned maxChars) {
    TArray<char16_t> text;
    const char16_t* result = OsClipboardGetText(maxChars, &text);
    EXPECT_EQ(result, text.Ptr());
    return result;
}

TEST(OsClipboard, GetTextKeepsRoomForTheTerminator) {
    OsClipboardSetText(u"hello");
    EXPECT_EQ(Get(1), u"");
    // The limit counts the terminator: 4 leaves room for three characters, 1 for none.
    EXPECT_EQ(Get(4), u"hel");
    EXPECT_EQ(Get(6), u"hello");
    EXPECT_EQ(Get(100), u"hello");
    OsClipboardSetText(u"");
    EXPECT_EQ(Get(100), u"");
}

TEST(OsClipboardDeathTest, BadArgumentsAreFatal) {
    TArray<char16_t> text;
    EXPECT_DEATH(OsClipboardGetText(0, &text), "maxChars");
    EXPECT_DEATH(OsClipboardGetText(4, nullptr), "text");
    text.Add(u'x');
    EXPECT_DEATH(OsClipboardGetText(4, &text), "!text->Count\\(\\)");
    EXPECT_DEATH(OsClipboardSetText(nullptr), "text");
}

struct BreakpointCase {
    uint8_t next;
    int result;
};

TEST(OsException, BreakpointFollowedByReturnOrBreakpointIsACrash) {
    const BreakpointCase cases[] = {
        {0xC3, ERROR_EXCEPTION_HANDLE},
        {0xCC, ERROR_EXCEPTION_HANDLE},
        {0x90, ERROR_EXCEPTION_CONTINUE},
    };
    for (const BreakpointCase& c : cases) {
        SCOPED_TRACE(c.next);
        uint8_t code[2] = {0xCC, c.next};
        ucontext_t context = {};
        context.uc_mcontext.gregs[REG_RIP] = (greg_t)(code + 1);
        ErrorException exception = {ERROR_EXCEPTION_BREAKPOINT, false, (uintptr_t)code, &context};
        EXPECT_EQ(OsExceptionSkipBreakpoint(&exception), c.result);
        // Execution goes on after the breakpoint, never one byte further.
        EXPECT_EQ(context.uc_mcontext.gregs[REG_RIP], (greg_t)(code + 1));
    }
}

TEST(OsException, UnreadableBreakpointIsSkippedAndOtherCodesHandled) {
    long page = sysconf(_SC_PAGESIZE);
    // Looking at the byte after this address would fault, and the call must cope with that. The
    // context starts zeroed, so address + 1 can only come from the call itself.
    void* unreadable = mmap(nullptr, (size_t)page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(unreadable, MAP_FAILED);
    ucontext_t context = {};
    ErrorException exception = {ERROR_EXCEPTION_BREAKPOINT, false, (uintptr_t)unreadable, &context};
    EXPECT_EQ(OsExceptionSkipBreakpoint(&exception), ERROR_EXCEPTION_CONTINUE);
    EXPECT_EQ(context.uc_mcontext.gregs[REG_RIP], (greg_t)((uintptr_t)unreadable + 1));
    munmap(unreadable, (size_t)page);

    exception = {ERROR_EXCEPTION_ACCESS_VIOLATION, true, 0, &context};
    EXPECT_EQ(OsExceptionSkipBreakpoint(&exception), ERROR_EXCEPTION_HANDLE);
    EXPECT_EQ(OsStackOverflowReset(ERROR_EXCEPTION_STACK_OVERFLOW), 1u);
    EXPECT_EQ(OsStackOverflowReset(ERROR_EXCEPTION_ACCESS_VIOLATION), 0u);
}

} // namespace
