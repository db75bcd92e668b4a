#include "Base/Rtl/CallLog.h"
#include "Ui/Ui.h"

bool UiInitialize(const MainStartupInfo*) {
    CallLogAdd("UiInitialize");
    return true;
}

void UiCreateRoot() {
    CallLogAdd("UiCreateRoot");
}

void UiShutdown() {
    CallLogAdd("UiShutdown");
}

void UiSetFrameRateLimit(unsigned fps) {
    CallLogAdd("UiSetFrameRateLimit %u", fps);
}
