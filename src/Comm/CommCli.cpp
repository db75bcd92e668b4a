/*
 * Keeps a ring of sent chat commands so that a later server message can have one passed on by slot
 * number. Sending stores a copy before the message goes out, and forwarding reads that slot
 * without emptying it. The remaining functions show coded text, map error codes to text, unpack
 * events and clean strings.
 */
#include "Comm/CommCli.h"

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharMsgRecord.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Net/Cli/NetGameClient.h"

namespace {

// The client's own copies of its latest commands: the server names one by its slot when the authentication
// server is to have it.
struct CommCliRing {
    char16_t* pending[COMM_CLI_PENDING];
    // The next slot to write; once the ring has wrapped, it holds the oldest command.
    unsigned pendingNext;
};
CommCliRing s_ring;

struct ErrorText {
    unsigned code;
    TextStringId text;
};
constexpr ErrorText ERROR_TEXTS[] = {
    {2, 1646},  {21, 501},  {23, 501},  {28, 715},  {31, 1275}, {36, 499},   {37, 500},   {44, 1268},  {52, 1922},
    {53, 1920}, {54, 1921}, {55, 1918}, {65, 1924}, {91, 502},  {117, 1919}, {118, 1646}, {123, 1294}, {231, 83574},
};
constexpr TextStringId ERROR_TEXT_OTHER = 1272;

} // namespace

// Server message 261: the slot of a command to pass on; the slot keeps it.
bool CharMsgCommForward(const void* record, void*) {
    // An index out of range or an empty slot is ignored, and the message still counts as handled.
    unsigned index = CRecord(record).Word(1);
    if (index < COMM_CLI_PENDING && s_ring.pending[index]) NetGameClientSendCommand(s_ring.pending[index]);
    return true;
}

void CommCliSendCommand(const char16_t* text, AgentId agent) {
    // The old copy is freed before the new one is made, so text must not point into this slot.
    char16_t*& slot = s_ring.pending[s_ring.pendingNext];
    MemFree(slot);
    slot = StrDup(text);
    s_ring.pendingNext = (s_ring.pendingNext + 1) % COMM_CLI_PENDING;
    CharMsgSendCommCommand(agent, text);
}

void CommCliShowCodedText(unsigned channel, const CodedString* codedText) {
    ASSERT(TextValidateCoded(codedText));
    const CharChatText msg = {channel, TextSubstituteParams(codedText, 13, 15, CharCliPlayerGetName), 0};
    FrameBroadcastMsg(UI_MSG_CHAT_LOG_TEXT, &msg, nullptr);
}

TextStringId CommCliGetErrorText(unsigned code) {
    for (const ErrorText& entry : ERROR_TEXTS)
        if (entry.code == code) return entry.text;
    // Unlisted codes end here: 21 gives 501, but 22 gives 1272.
    return ERROR_TEXT_OTHER;
}

void CommCliClear() {
    CommCliFree();
    // Numbering restarts at slot 0, which CommCliFree alone does not do.
    s_ring.pendingNext = 0;
}

void CommCliFree() {
    for (char16_t*& slot : s_ring.pending) {
        MemFree(slot);
        slot = nullptr;
    }
}

unsigned CommCliReadEvent(const void* payload, void* record, unsigned bytes) {
    const uint8_t* header = (const uint8_t*)payload;
    // The byte count follows a 4-byte code and a pointer-sized field, at offset 12 in a 64-bit
    // build.
    unsigned dataBytes = ReadLe32(header + 4 + sizeof(void*));
    MemZero(record, bytes);
    // Longer data is cut to the record; shorter data leaves the zeroed tail.
    MemCopy(record, header + EVENT_MSG_HEADER_BYTES, dataBytes < bytes ? dataBytes : bytes);
    return ReadLe32(header);
}

void CommCliCleanText(char16_t* text) {
    for (; *text; ++text)
        if (*text < 10) *text = ' ';
}
