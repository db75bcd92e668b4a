// The client's spine: start-up on the main thread, the executive's run until quit, and the shutdown.
#pragma once
#include <cstdint>

#include "Ui/Ui.h" // MainStartupInfo, which the interface reads

// The entry function's body: start-up, the executive until quit, shutdown. Returns the exit code.
int WinMainBody();
