// The chat log and the network client's session hook are reached through these seams until their modules can be
// linked here; each call adds a call-log line.
#include "Base/Rtl/CallLog.h"
#include "Guild/Cli/GuildCliLocal.h"

namespace GuildSeam {

void CommCliShowCodedText(const char16_t*, unsigned channel) {
    CallLogAdd("CommCliShowCodedText %u", channel);
}
void GcAuthCheckError() {
    CallLogAdd("GcAuthCheckError");
}

} // namespace GuildSeam
