// The client program as a user runs it, for the tests that start it on a real X server: a fresh folder that is the
// program's folder and the user's home, whose "hosts" file names the servers 127.0.0.1, the program started there
// on a display, its end and its log.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "Support/TempDir.h"

// The program hard-linked (or copied) into the folder as "vandrel", and the user's "hosts" file.
void ClientRunInstall(const CTempDir& home, const char* program);
// The file servers' port, in the archive's settings file, where the client looks before its default port.
void ClientRunSaveServerPort(const CTempDir& home, unsigned port);
// The caller's environment without its own home, display and user folders, on the display with the folder as home.
std::vector<std::string> ClientRunEnvironment(const CTempDir& home, const std::string& display);
// Started with "-log -nopatchui -portal=127.0.0.1" and the display, in an environment without the caller's own
// home, display and user folders, its standard error into the file when one is named; 0 when it could not start.
pid_t ClientRunStart(const CTempDir& home, const std::string& display, const std::string& errorFile = "");
// The exit code, -1 while it runs, and a signal as 128 + its number.
int ClientRunEnded(pid_t client);
// The client's log so far.
std::string ClientRunLog(const CTempDir& home);
