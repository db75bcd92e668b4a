#pragma once
#include <cstdint>

#include "Account/Cli/AccountCli.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/Path.h"

struct AccountPromotionTimer {
    uint32_t key;
    uint32_t span1;
    uint32_t end1;
    uint32_t end2;
    uint32_t noticeBits; // one per threshold already announced
};

// Sorted by unlockIndex in the live set; in arrival order while staged.
struct AccountUnlockEntry {
    uint32_t unlockIndex;
    uint32_t start; // in the pool
    uint32_t count;
};

struct AccountUnlockSet {
    TArray<uint32_t> pool;
    TArray<AccountUnlockEntry> entries;
    TBitArray bits;
};

enum : uint32_t {
    ACCOUNT_FLAG_PVP_UNLOCKS_COMMITTED = 1,
};

struct AccountTemplateDir {
    unsigned id;
    unsigned type;
    char16_t name[MAX_PATH]; // relative to the type's folder, '\' between folders
};

struct AccountTemplateRecord {
    unsigned id;
    unsigned store;
    unsigned type;
    char16_t name[MAX_PATH]; // relative to the type's folder, without ".txt"
    // Filled when its first word is not 0.
    union {
        AccountTemplateDataSkill skill;
        AccountTemplateDataEquip equip;
    } cache;
};

struct AcctCliTemplate {
    unsigned m_state[ACCOUNT_TEMPLATE_TYPES];
    TIdMgr<AccountTemplateRecord> m_templateIdManager;
    TIdMgr<AccountTemplateDir> m_templateDirIdManager;
    TArray<AccountTemplateRecord*> templates;
    TArray<AccountTemplateDir*> dirs;
};

void AccountCliTemplateStoreFree(AcctCliTemplate* store);

struct AccountCliContext {
    TArray<AccountPromotionTimer> timers;
    uint32_t timerMode;
    AcctCliTemplate templates;
    TBitArray accountUnlockBits;
    AccountUnlockSet pvpUnlocks;
    AccountUnlockSet staged;
    TBitArray skillUnlockBits;
    uint32_t flags;
    unsigned (*clock)();       // seconds
    TArray<uint32_t> features; // the account's feature values by feature id; none arrive yet
};

AccountCliContext* AccountCliContextGet();

// The account rows' handlers (named in tools/game_msgs.txt): the record's id word, then a word per field, arrays
// as a count word and their elements.
bool CharMsgAccountUnlockCleared(const void* record, void* context);
bool CharMsgAccountPvpUnlockRemove(const void* record, void* context);
bool CharMsgAccountSkillUnlockCleared(const void* record, void* context);
bool CharMsgAccountTimerRemove(const void* record, void* context);
bool CharMsgAccountTimerSet(const void* record, void* context);
bool CharMsgAccountTimerShorten(const void* record, void* context);
bool CharMsgAccountServerText(const void* record, void* context);
bool CharMsgAccountUnlockSet(const void* record, void* context);
bool CharMsgAccountUnlocksLoaded(const void* record, void* context);
bool CharMsgAccountPvpUnlockSet(const void* record, void* context);
bool CharMsgAccountPvpUnlockStage(const void* record, void* context);
bool CharMsgAccountPvpUnlocksCommit(const void* record, void* context);
bool CharMsgAccountSkillUnlocked(const void* record, void* context);
bool CharMsgAccountSkillUnlocksLoaded(const void* record, void* context);
