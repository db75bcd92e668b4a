// A test's child process says why it ends: a death test's parent shows the child's standard error, not its standard
// output, so an exit status alone would not tell which step failed.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

[[noreturn]] inline void ChildExit(int code, const char* why) {
    fprintf(stderr, "child ends with %d: %s\n", code, why);
    fflush(stderr);
    _exit(code);
}

// From here on the child's failed checks are written to standard error as they happen.
inline void ChildReportsFailures() {
    class CStderrFailures : public testing::EmptyTestEventListener {
        void OnTestPartResult(const testing::TestPartResult& result) override {
            if (!result.failed()) return;
            fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?", result.line_number(),
                    result.summary());
            fflush(stderr);
        }
    };
    testing::UnitTest::GetInstance()->listeners().Append(new CStderrFailures);
}
