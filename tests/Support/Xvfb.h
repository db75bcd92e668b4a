// A virtual X server for the tests that need a display.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Support/ChildExit.h"

// Starts Xvfb on a free display with a screen of that size ("<width>x<height>x<depth>") and gives its name (":n") once
// it accepts clients; empty when none would start.
std::string XvfbStart(const char* xvfb, pid_t* server, const char* screen = "1024x768x24");
void XvfbStop(pid_t server);

// Runs run(display) in a death-test child, which must exit 0. The child re-runs the test body up to the death
// test and finds the server in the environment variable envName instead of starting one.
template <typename F> void XvfbRunChild(const char* envName, F run, const char* screen = "1024x768x24") {
    const char* xvfb = "/usr/bin/Xvfb";
    if (access(xvfb, X_OK)) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    pid_t server = 0;
    std::string display;
    if (const char* started = getenv(envName)) {
        display = started;
    } else {
        display = XvfbStart(xvfb, &server, screen);
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        setenv(envName, display.c_str(), 1);
    }
    EXPECT_EXIT((ChildReportsFailures(), run(display)), ::testing::ExitedWithCode(0), "");
    if (!server) return;
    unsetenv(envName);
    XvfbStop(server);
}
