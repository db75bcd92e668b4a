/*
 * Logs the call with its string count; the mask bytes are ignored.
 */
#include "Base/Rtl/CallLog.h"
#include "Engine/Text/Text.h"

void TextSetEncryptedMask(unsigned stringCount, const uint8_t*) {
    CallLogAdd("TextSetEncryptedMask %u", stringCount);
}
