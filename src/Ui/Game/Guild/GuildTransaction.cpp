// The guild window's pending requests: each gets an id the guild client sends along and the server answers with;
// the answer shows its success in the chat log or its failure in a message box. A request the client refuses at
// once (rank too low, invitation gone) is answered during the start, so its starter receives 0.
#include <iterator>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Comm/CommCli.h"
#include "Guild/Cli/GuildCli.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Ui.h"
#include "Ui/UiBox.h"

namespace {

constexpr unsigned NAME_CHARS = 32;
constexpr unsigned CHAT_CHANNEL_GUILD_RESULT = 10;
constexpr uint32_t SOUND_JOINED = 134892;
constexpr TextStringId TEXT_GENERIC_FAILURE = 617, TEXT_CODE_11 = 71292;
constexpr uint32_t CODE_ANY = 0xFFFFFFFF;

// type selects the texts, id matches the server's answer to its request, and name is only for
// display. An empty name means the starter gave none.
struct GuildTransaction {
    uint32_t type;
    uint32_t id;
    char16_t name[NAME_CHARS];
};

// nextId begins at 1, which leaves 0 free as the starter's sign that nothing is pending.
struct GuildTransactionMgr {
    uint32_t nextId;
    TArray<GuildTransaction> records;
};
GuildTransactionMgr* s_transactionMgr;

// By type; they name the request in the generic failure text.
const TextStringId kTypeTexts[TRANSACTIONS] = {100298, 595, 596, 605, 593, 592, 599, 594,   607,  598,
                                               600,    602, 603, 604, 610, 624, 606, 27532, 27533};
// Indexed by type like the table above, so both must keep the same order as the transaction types.
const TextStringId kSuccessTexts[TRANSACTIONS] = {100298, 1836, 1837, 27934, 1846,  1845,  27935, 27932, 27933, 1840,
                                                  1841,   1847, 1848, 1849,  27936, 27937, 1851,  27938, 27939};

struct FailureText {
    uint32_t type, code; // CODE_ANY: every code the type lists no other text for
    TextStringId text;
};
// clang-format off
const FailureText kFailureTexts[] = {
    {1, 25, 619}, {1, 26, 620}, {1, 29, 621},
    {2, 25, 622}, {2, 26, 623},
    {3, 10, 1852}, {3, 19, 643}, {3, CODE_ANY, 641},
    {4, 3, 34372}, {4, 17, 642}, {7, 3, 34372}, {7, 17, 642},
    {5, 17, 1835}, {8, 17, 1835},
    {6, 3, 1842}, {6, 4, 32230}, {6, 5, 1843}, {6, 6, 32926}, {6, 7, 28236}, {6, 13, 28234}, {6, 15, 28235},
    {6, 22, 31698}, {6, 23, 28237}, {6, 25, 632},
    {9, 12, 629}, {9, 14, 625}, {9, 15, 626}, {9, 16, 628}, {9, 18, 627}, {9, 21, 630}, {9, 23, 631}, {9, 25, 632},
    {9, 26, 633},
    {10, 12, 629}, {10, 14, 625}, {10, 15, 626}, {10, 16, 628}, {10, 18, 627}, {10, 21, 630}, {10, 23, 631},
    {10, 25, 632}, {10, 26, 633},
    {11, 19, 643}, {11, 25, 634}, {11, 26, 635}, {13, 19, 643}, {13, 25, 634}, {13, 26, 635},
    {12, 13, 28239}, {12, 25, 28238},
    {14, 20, 28240},
    {15, 19, 643}, {15, 20, 28241},
    {16, 25, 637}, {16, 26, 638}, {16, 29, 639},
    {17, 17, 1838}, {17, 25, 1839},
    {18, 17, 27928}, {18, 25, 27929},
};
// clang-format on

const char16_t* Text(uintptr_t operand) {
    return (const char16_t*)operand;
}

// The type decides what operand is: a text pointer, a 32-bit number, or nothing at all. A new type
// needs a case here and an entry in both text tables.
void Request(unsigned type, uintptr_t operand, uint32_t id) {
    switch (type) {
    case GUILD_TRANSACTION_DEMOTE_OFFICER: return GuildCliRequest179(Text(operand), id);
    case GUILD_TRANSACTION_TRANSFER_LEADER: return GuildCliRequest180(Text(operand), id);
    case GUILD_TRANSACTION_DISBAND:
    // Leaving and disbanding share one client request and take no operand, so a non-zero one is a
    // caller's mistake.
    case GUILD_TRANSACTION_LEAVE_GUILD: ASSERT(!operand); return GuildCliRequest187(id);
    case GUILD_TRANSACTION_ACCEPT_ALLIANCE_INVITE:
    case GUILD_TRANSACTION_ACCEPT_MEMBER_INVITE: return GuildCliRequest182((uint32_t)operand, id);
    case GUILD_TRANSACTION_INVITE_GUILD: return GuildCliRequest181Kind0(Text(operand), id);
    case GUILD_TRANSACTION_DECLINE_ALLIANCE_INVITE:
    case GUILD_TRANSACTION_DECLINE_MEMBER_INVITE: return GuildCliRequest183((uint32_t)operand, id);
    case GUILD_TRANSACTION_INVITE_GUEST: return GuildCliRequest181Kind1(Text(operand), id);
    case GUILD_TRANSACTION_INVITE_MEMBER: return GuildCliRequest181Kind2(Text(operand), id);
    case GUILD_TRANSACTION_REMOVE_GUEST: return GuildCliRequest184(Text(operand), id);
    case GUILD_TRANSACTION_REMOVE_ALLIANCE_GUILD: return GuildCliRequest185((uint32_t)operand, id);
    case GUILD_TRANSACTION_KICK_MEMBER: return GuildCliRequest186(Text(operand), id);
    case GUILD_TRANSACTION_LEAVE_ALLIANCE: ASSERT(!operand); return GuildCliRequest188(id);
    case GUILD_TRANSACTION_PROMOTE_MEMBER: return GuildCliRequest189(Text(operand), id);
    case GUILD_TRANSACTION_CANCEL_GUILD_INVITE: return GuildCliRequest191Kind0(Text(operand), id);
    case GUILD_TRANSACTION_CANCEL_MEMBER_INVITE: return GuildCliRequest191Kind2(Text(operand), id);
    default: ASSERT_SWITCH(type);
    }
}

// The index holds only until a record is removed, because removal moves the last record into the
// gap.
int Find(uint32_t id) {
    const TArray<GuildTransaction>& records = s_transactionMgr->records;
    for (unsigned i = 0; i < records.Count(); ++i) {
        if (records[i].id == id) return (int)i;
    }
    return -1;
}

// An exact code beats the CODE_ANY row wherever the two stand in the table. Type 3 with code 10
// gives 1852, type 3 with code 5 gives 641, and type 1 with code 5 gives null.
const FailureText* FindFailure(uint32_t type, uint32_t code) {
    const FailureText* any = nullptr;
    for (const FailureText& row : kFailureTexts) {
        if (row.type != type) continue;
        if (row.code == code) return &row;
        if (row.code == CODE_ANY) any = &row;
    }
    return any;
}

void ShowError(const GuildTransaction& record, uint32_t code) {
    ASSERT_TEXT(record.type < TRANSACTIONS, "type < TRANSACTIONS");
    const CodedString* text;
    // The table is asked first, then the shared text for code 11, then the generic text with the
    // request's kind, name and code. Type 1 with code 11 therefore shows 71292, but type 3 with
    // code 11 shows 641, since its CODE_ANY row already matches.
    if (const FailureText* failure = FindFailure(record.type, code))
        text = TextEncode(failure->text, 7u, record.name, 0u);
    else if (code == 11)
        text = TextEncode(TEXT_CODE_11, 7u, record.name, 0u);
    else
        text =
            TextEncode(TEXT_GENERIC_FAILURE, 10u, TextEncodeId(kTypeTexts[record.type]), 8u, record.name, 1u, code, 0u);
    UiMessageBoxCreate(0, 0, text, false, false);
}

void ShowSuccess(const GuildTransaction& record) {
    TextStringId id = kSuccessTexts[record.type];
    // A text without a name is encoded by its id alone, so no empty name is put into it.
    CommCliShowCodedText(CHAT_CHANNEL_GUILD_RESULT,
                         record.name[0] ? TextEncode(id, 7u, record.name, 0u) : TextEncodeId(id));
    if (record.type != GUILD_TRANSACTION_ACCEPT_MEMBER_INVITE) return;
    UiPlaySoundFile(SOUND_JOINED);
}

} // namespace

void GuildTransactionMgrCreate() {
    ASSERT(!s_transactionMgr);
    // The object is built in memory from ALLOC, so it must be ended by an explicit destructor call
    // and MemFree, not by delete.
    s_transactionMgr = new (ALLOC(sizeof(GuildTransactionMgr))) GuildTransactionMgr{1, {}};
    s_transactionMgr->records.SetGrowthStep(3);
}

// Requests still pending are forgotten: their answers find no record.
void GuildTransactionMgrDestroy() {
    if (!s_transactionMgr) return;
    s_transactionMgr->~GuildTransactionMgr();
    MemFree(s_transactionMgr);
    s_transactionMgr = nullptr;
}

// operand goes to the guild client, while displayName is kept only for the answer's text and may
// be null.
uint32_t GuildTransactionStart(unsigned type, uintptr_t operand, const char16_t* displayName) {
    ASSERT(type > TRANSACTION_NONE && type < TRANSACTIONS);
    ASSERT(s_transactionMgr);
    GuildTransaction record = {type, s_transactionMgr->nextId++, {}};
    if (displayName) StrCopy(record.name, displayName, NAME_CHARS);
    // The record must be in the list before the request goes out: an answer given during Request
    // would otherwise find nothing and be dropped.
    s_transactionMgr->records.Add(record);
    Request(type, operand, record.id);
    // The lookup tells whether the request is still pending. It uses the local copy's id, which
    // stays valid even if the stored record has gone.
    return Find(record.id) >= 0 ? record.id : 0;
}

// result[0] is the request's id and result[1] its code, where 0 means success. An id with no
// record is ignored.
void GuildTransactionComplete(const uint32_t* result) {
    if (!s_transactionMgr) return;
    int index = Find(result[0]);
    if (index < 0) return;
    TArray<GuildTransaction>& records = s_transactionMgr->records;
    // The record leaves before the box or the chat line, which may start requests of their own.
    GuildTransaction record = records[(unsigned)index];
    // The last record fills the gap and the list is cut by one: ids 5, 6, 7 become 7, 6 when 5 is
    // answered. Order does not matter because Find goes by id.
    records[(unsigned)index] = records[records.Count() - 1];
    records.Trunc(records.Count() - 1);
    if (result[1])
        ShowError(record, result[1]);
    else
        ShowSuccess(record);
}
