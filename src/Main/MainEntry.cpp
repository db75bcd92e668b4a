#include "Base/Rtl/Log.h"

// FIXME: the client start-up, executive and shutdown replace this placeholder entry.
int main() {
    LogMsgA(LOG_TYPE_DEBUG, "Vandrel started");
    return 0;
}
