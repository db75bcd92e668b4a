/*
 * Checks one message definition word by word and adds up the size of its unpacked record. A broken
 * rule is fatal rather than reported to the caller. AddRows calls it for each row, and the receive
 * code leans on the result: its shifts, masks and buffer room hold for definitions that passed
 * here.
 */
#include <cstdint>

#include "Base/Rtl/Error.h"
#include "Net/Msg/MsgLocal.h"

// clang-format off
unsigned MsgDefValidate(const uint32_t* cmds, unsigned count, unsigned maxFieldBytes) {
    ASSERT(count);
    ASSERT(cmds);
    uint64_t bytes = sizeof(dword);
    uint64_t lastFieldMaxVarBytes = 0; // an array length waiting for its bytes
    uint64_t structCmdStartBytes = 0;
    unsigned structMaxCount = 0;
    for (unsigned i = 1; i < count; ++i) {
        unsigned type = MSG_FIELD_TYPE_GET(cmds[i]);
        // An array length must be followed directly by the variable block it counts.
        if (type != MSG_FIELD_VAR_DATA && type != MSG_FIELD_VAR_DATA_B) ASSERT(!lastFieldMaxVarBytes);
        switch (type) {
        case MSG_FIELD_DWORD:
        case MSG_FIELD_DWORD_B: bytes += sizeof(dword); break;
        case MSG_FIELD_DWORD2: bytes += 2 * sizeof(dword); break;
        case MSG_FIELD_DWORD3: bytes += 3 * sizeof(dword); break;
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_B: {
            unsigned cmdBytes = MSG_FIELD_COUNT_GET(cmds[i]);
            ASSERT(cmdBytes && (cmdBytes <= maxFieldBytes));
            ASSERT(cmdBytes <= sizeof(dword));
            bytes += sizeof(dword);
            break;
        }
        case MSG_FIELD_DATA:
        case MSG_FIELD_DATA_B: {
            unsigned cmdBytes = MSG_FIELD_COUNT_GET(cmds[i]);
            ASSERT(cmdBytes && (cmdBytes <= maxFieldBytes));
            bytes += cmdBytes;
            break;
        }
        case MSG_FIELD_VAR_DATA:
        case MSG_FIELD_VAR_DATA_B:
            ASSERT(lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes));
            bytes += lastFieldMaxVarBytes;
            lastFieldMaxVarBytes = 0;
            break;
        case MSG_FIELD_STRING: {
            unsigned strChars = MSG_FIELD_COUNT_GET(cmds[i]);
            ASSERT(strChars && (strChars <= maxFieldBytes / sizeof(wchar)));
            // An even character count makes the string's room a multiple of four bytes.
            ASSERT(! (strChars & (sizeof(dword) / sizeof(wchar) - 1)));
            ASSERT(1 << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(wchar));
            bytes += strChars * sizeof(wchar);
            break;
        }
        case MSG_FIELD_ARRAY_LENGTH: {
            // Widened first: a 24-bit count shifted by up to 15 needs 39 bits.
            uint64_t currFieldMaxVarBytes = (uint64_t)MSG_FIELD_COUNT_GET(cmds[i]) << MSG_FIELD_INDEX_GET(cmds[i]);
            ASSERT(currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes));
            bytes += sizeof(dword);
            lastFieldMaxVarBytes = currFieldMaxVarBytes;
            break;
        }
        case MSG_FIELD_STRUCT:
            // One repeated group per definition: it runs to the end, so a second would lie inside
            // it. Zero can mean none, because the id and the count word put the start at 8 or
            // later.
            ASSERT(!structCmdStartBytes);
            structMaxCount = MSG_FIELD_COUNT_GET(cmds[i]);
            ASSERT(structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT));
            bytes += sizeof(dword);
            structCmdStartBytes = bytes;
            break;
        default: ASSERT_SWITCH(cmds[i]);
        }
    }
    ASSERT(!lastFieldMaxVarBytes);
    if (structCmdStartBytes) {
        // Room for one item more than the count allows: the receive record always has a spare item.
        uint64_t structItemBytes = bytes - structCmdStartBytes;
        ASSERT(structItemBytes);
        // With a 12-byte head and at most 4 items of 8 bytes, bytes is 20 after the first item;
        // adding 4 * 8 gives 52, room for 5.
        bytes += structMaxCount * structItemBytes;
    }
    return bytes > UINT32_MAX ? UINT32_MAX : (unsigned)bytes;
}
// clang-format on
