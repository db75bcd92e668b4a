#pragma once
#include <cstdint>

#include "Base/Rtl/Log.h"
#include "Engine/Event/Event.h"
#include "Main/Main.h"

namespace IMain {

// Touched only by the main thread before and after the executive runs, and by the interactive thread
// between: never by two threads at once.
struct MainState {
    LogQueue* logQueue;
    unsigned logFile;
    bool downloadTracking;
    bool installed; // this copy runs from its installed location
    unsigned lastProgress;
    unsigned focused;
    int exitCode;                // the process's: MAIN_EXIT_FAILED once the start failed
    MainStartupInfo startupInfo; // the client's copy, lives until exit
};
extern MainState s_main;

// The Game Explorer registration's GUID: {u32, u16, u16, 8 bytes} in little-endian order.
extern const uint8_t MAIN_GAME_EXPLORER_GUID[16];
constexpr unsigned MAIN_SOUND_ENVIRONMENTS_FILE = 175191;
constexpr unsigned MAIN_SOUND_CATEGORIES_FILE = 175192;
constexpr unsigned MAIN_TERRITORIES = 7;
constexpr unsigned MAIN_UNFOCUSED_FPS = 60;
constexpr unsigned MAIN_QUIT_REQUESTS_MS = 3000; // how long the exit waits for the servers' last answers
constexpr int MAIN_EXIT_FAILED = 1;

void MainStartup();
// The game modules' hand-overs to one another and their context registrations (MainStartup's first step).
void MainStartModules();
void MainInitialize();
void MainGetLoginInfo(MainStartupInfo* info);
unsigned MainInstCheck(const char16_t* arguments); // 1 go on, 0 stop
void MainShutdown();
// Ends a start that cannot go on: the process ends with MAIN_EXIT_FAILED, and without a display the reason, when
// no window said it, is the line on standard error.
void MainQuitFailed(const char* reason);
// The multimedia timer period for the device's range: its minimum, at least 1 ms, at most its maximum.
unsigned MainTimerPeriod(unsigned periodMin, unsigned periodMax);

void MainStartupInfoWrite(const MainStartupInfo* info, uint8_t* bytes);
void MainStartupInfoRead(const uint8_t* bytes, MainStartupInfo* info);

// On the interactive thread.
void MainEventInit(const EventHdr* hdr, const void* data);
void MainStartGame();
void MainDownloadProgress(const EventHdr* hdr, const void* data);
void MainOnQuit(const EventHdr* hdr, const void* data);
void MainOnActivate(const EventHdr* hdr, const void* data);
void MainOnFocusGained(const EventHdr* hdr, const void* data);
void MainOnFocusLost(const EventHdr* hdr, const void* data);
void MainOnUpdate(const EventHdr* hdr, const void* data);
void MainSetActive(unsigned active);

} // namespace IMain
