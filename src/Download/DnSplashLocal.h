// The update splash's windows and the hand-over of a downloaded executable, as the splash's run uses them.
#pragma once
#include <cstdint>

struct FileCliProgress;

class CDnSplash {
public:
    virtual ~CDnSplash() = default;
    // False ends the run (the window was closed, or a failure page was confirmed).
    virtual bool Update(unsigned state, const FileCliProgress& progress) = 0;
    // Whether the downloaded executable may be applied now.
    virtual bool Ready() = 0;
    // After an update with this state: nothing shows, no message waits and the page counts no time, so the next
    // round has work only once the file client moves.
    virtual bool Idle(unsigned state) const = 0;
    virtual void ShowInstallFailed() = 0;
    virtual void Repaint() = 0;
};

// The install-mode splash; installFolder (MAX_PATH characters) is the user's choice and lives for the run.
CDnSplash* DnSplashSmallCreate(char16_t* installFolder);
CDnSplash* DnSplashLargeCreate();

// True: the new program runs and this one must end. installFolder receives the program ("Vd").
bool DnSplashApplyExecutable(uint32_t programFileId, unsigned reserved, bool installMode,
                             const char16_t* installFolder);
