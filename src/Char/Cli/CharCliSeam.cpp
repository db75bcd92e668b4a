#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Error.h"
#include "Char/Cli/CharCli.h"

void CharCliSetPrefData(const void* data, unsigned bytes) {
    ASSERT(bytes <= CHAR_CLI_PREF_DATA_BYTES);
    ASSERT(data || !bytes);
    CallLogAdd("CharCliSetPrefData %u", bytes);
}
