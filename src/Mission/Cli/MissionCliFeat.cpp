// Three small stores the server fills: feat texts fetched in batches for the feat board, the mission progress
// bars, and settings addressed by name.
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"

namespace {

constexpr unsigned FEAT_TEXT_CHARS = 64;
constexpr unsigned FEAT_PARAM_CHARS = 20;
constexpr unsigned FEAT_PARAMS = 8;
constexpr unsigned CAPTION_CHARS = 122;

// Records as the message definitions unpack them.
struct FeatMsg {
    // MissionCliFeatMsg casts the raw record to these structures, so field order and array sizes
    // must follow the message definitions exactly.
    uint32_t msgId, featId, value, subId, index, number;
    char16_t text[FEAT_TEXT_CHARS];
    uint32_t paramCount;
    char16_t params[FEAT_PARAMS][FEAT_PARAM_CHARS];
};
struct ProgressAddMsg {
    uint32_t msgId, id;
    char16_t caption[CAPTION_CHARS], caption2[CAPTION_CHARS];
    // rate and fraction hold float bit patterns; OnProgressAdd copies their bits rather than
    // converting the numbers.
    uint32_t value, rate, fraction, wordA, wordB;
};
struct ProgressCaptionMsg {
    uint32_t msgId, id;
    char16_t caption[CAPTION_CHARS], caption2[CAPTION_CHARS];
};
struct SettingMsg {
    uint32_t msgId;
    char16_t name[MISSION_SETTING_NAME_BYTES];
    // Message 387 carries the text; 386 and 388 carry the value.
    union {
        uint32_t value;
        char16_t text[MISSION_SETTING_TEXT_CHARS];
    };
};

// Empties the list but keeps the group. Slots can be null where an index was never received, and
// one free of the block releases all texts of an entry.
void FreeEntries(MissionCliFeatGroup* group) {
    for (unsigned i = 0; i < group->entries.Count(); ++i) {
        if (MissionCliFeatEntry* entry = group->entries[i]) {
            MemFree(entry->block);
            MemFree(entry);
        }
    }
    group->entries.Free();
}

void FreeFeats(MissionCliContext* c) {
    while (MissionCliFeatGroup* group = c->feats.Head()) {
        c->feats.Remove(group);
        FreeEntries(group);
        // The groups are built with placement new in allocated memory, so the destructor is called
        // by hand before the memory is released.
        group->~MissionCliFeatGroup();
        MemFree(group);
    }
}

void OnFeat(const FeatMsg& m) {
    MissionCliContext* c = MissionCliContextGet();
    uint32_t key = MissionCliFeatKey(m.featId, m.subId);
    MissionCliFeatGroup* group = c->feats.Find(key);
    // The first record after a finished batch starts a new one and discards the old entries. Until
    // then the old batch stays readable; further records simply add to the open batch.
    if (group && group->complete) {
        FreeEntries(group);
        group->complete = 0;
    } else if (!group) {
        // The zeroed memory leaves complete and fetchTime at 0, which marks a batch that is open
        // and has never finished.
        group = new (ALLOCZERO(sizeof(MissionCliFeatGroup))) MissionCliFeatGroup();
        group->key = key;
        group->featId = m.featId;
        group->subId = m.subId;
        group->entries.SetGrowthStep(64);
        c->feats.Add(group, HashDword(&key));
    }
    // The texts share one block: the main text, then each parameter, each with its terminator.
    unsigned params = m.paramCount < FEAT_PARAMS ? m.paramCount : FEAT_PARAMS;
    // With the text "ab" and the parameters "x" and "yz" this comes to 3 + 2 + 3 = 8 characters.
    unsigned chars = StrLen(m.text) + 1;
    for (unsigned i = 0; i < params; ++i)
        chars += StrLen(m.params[i]) + 1;
    MissionCliFeatEntry* entry = (MissionCliFeatEntry*)ALLOCZERO(sizeof(MissionCliFeatEntry));
    entry->featId = m.featId;
    entry->value = m.value;
    entry->subId = m.subId;
    entry->index = m.index;
    entry->number = m.number;
    entry->paramCount = params;
    entry->block = (char16_t*)ALLOC(chars * sizeof(char16_t));
    char16_t* at = entry->block;
    // Copies one string with its terminator and returns where it starts. The StrLen sums above
    // must match these steps, or the block would overflow.
    auto append = [&at](const char16_t* text) {
        unsigned n = StrLen(text) + 1;
        MemCopy(at, text, n * sizeof(char16_t));
        at += n;
        return at - n;
    };
    entry->text = append(m.text);
    for (unsigned i = 0; i < params; ++i)
        entry->params[i] = append(m.params[i]);

    // Records may arrive in any order, so the list is padded with nulls: index 3 in an empty list
    // makes four slots.
    while (group->entries.Count() <= m.index)
        group->entries.Add(nullptr);
    // A repeated index replaces the earlier entry, which is freed here.
    if (MissionCliFeatEntry* old = group->entries[m.index]) {
        MemFree(old->block);
        MemFree(old);
    }
    group->entries[m.index] = entry;
}

void OnFeatDone(uint32_t featId, uint32_t subId) {
    MissionCliFeatGroup* group = MissionCliContextGet()->feats.Find(MissionCliFeatKey(featId, subId));
    // No record ever came for this key, so there is nothing to mark and no broadcast.
    if (!group) return;
    // The group is still marked complete, so the new batch brought no records and the old entries
    // no longer apply.
    if (group->complete) FreeEntries(group);
    group->complete = 1;
    group->fetchTime = TimeGetMs();
    const uint32_t words[2] = {featId, subId};
    FrameBroadcastMsg(UI_MSG_FEAT_PROGRESS, words, nullptr);
}

// Returns a copy owned by the entry, or null for an empty caption. Text that MissionCliCodedText
// rejects comes back empty and so becomes null as well.
char16_t* CaptionDup(uint32_t msgId, const char16_t* text) {
    text = MissionCliCodedText(msgId, text);
    return text[0] ? StrDup(text) : nullptr;
}

// Takes the entry out of both the id table and the list before freeing it, as each holds a plain
// pointer to it.
void FreeProgress(MissionCliContext* c, MissionCliProgressEntry* entry) {
    c->progress[entry->id] = nullptr;
    c->progressList.Unlink(entry);
    MemFree(entry->caption);
    MemFree(entry->caption2);
    MemFree(entry);
}

// An id out of range, or one the server did not add, is outside the protocol: logged and dropped.
MissionCliProgressEntry* ProgressOf(uint32_t msgId, uint32_t id) {
    MissionCliProgressEntry* entry = id < MISSION_PROGRESS_IDS ? MissionCliContextGet()->progress[id] : nullptr;
    if (!entry) LogMsgA(LOG_TYPE_ERROR, "Mission: message %u for progress bar %u that does not exist", msgId, id);
    return entry;
}

void BroadcastProgress(unsigned code, uint32_t id) {
    FrameBroadcastMsg(code, &id, nullptr);
}

void OnProgressAdd(const ProgressAddMsg& m) {
    MissionCliContext* c = MissionCliContextGet();
    // An id already in use is refused and the existing bar keeps its state, since overwriting the
    // slot would leak the entry.
    if (m.id >= MISSION_PROGRESS_IDS || c->progress[m.id]) {
        LogMsgA(LOG_TYPE_ERROR, "Mission: progress bar %u cannot be added", m.id);
        return;
    }
    MissionCliProgressEntry* entry = new (ALLOCZERO(sizeof(MissionCliProgressEntry))) MissionCliProgressEntry();
    entry->id = m.id;
    // Only the low byte counts and it is signed: 0xFF becomes -1.
    entry->value = (int8_t)m.value;
    MemCopy(&entry->rate, &m.rate, sizeof entry->rate);
    MemCopy(&entry->fraction, &m.fraction, sizeof entry->fraction);
    entry->wordA = m.wordA;
    entry->wordB = m.wordB;
    entry->caption = CaptionDup(415, m.caption);
    entry->caption2 = CaptionDup(415, m.caption2);
    c->progress[m.id] = entry;
    c->progressList.Link(entry, LIST_LINK_BEFORE, nullptr);
    // Sent after the entry is stored, so handlers can fetch it with MissionCliGetProgress.
    BroadcastProgress(UI_MSG_MISSION_PROGRESS_ADD, m.id);
}

void OnProgressRemove(uint32_t id) {
    // Sent before the entry is freed, so handlers can still read the bar that is going away.
    BroadcastProgress(UI_MSG_MISSION_PROGRESS_REMOVE, id);
    MissionCliProgressEntry* entry = ProgressOf(416, id);
    if (!entry) return;
    FreeProgress(MissionCliContextGet(), entry);
}

// w[1] is the bar's id and w[2] to w[6] are the value, rate, fraction, wordA and wordB. The
// captions stay as they are.
void OnProgressValues(const uint32_t* w) {
    MissionCliProgressEntry* entry = ProgressOf(417, w[1]);
    if (!entry) return;
    entry->value = (int8_t)w[2];
    MemCopy(&entry->rate, &w[3], sizeof entry->rate);
    MemCopy(&entry->fraction, &w[4], sizeof entry->fraction);
    entry->wordA = w[5];
    entry->wordB = w[6];
    BroadcastProgress(UI_MSG_MISSION_PROGRESS_CHANGED, entry->id);
}

void OnProgressCaptions(const ProgressCaptionMsg& m) {
    MissionCliProgressEntry* entry = ProgressOf(418, m.id);
    if (!entry) return;
    // The entry owns its captions, so the old copies go before the new ones are stored.
    MemFree(entry->caption);
    MemFree(entry->caption2);
    entry->caption = CaptionDup(418, m.caption);
    entry->caption2 = CaptionDup(418, m.caption2);
    BroadcastProgress(UI_MSG_MISSION_PROGRESS_CHANGED, entry->id);
}

// Names are kept as eight-bit text, cut at a character boundary.
MissionCliSetting* FindSetting(const MissionCliSettingTable& table, const char16_t* name,
                               char (&ansi)[MISSION_SETTING_NAME_BYTES]) {
    // The converted name is left in the caller's buffer even when nothing is found, so OnSetting
    // can store the same text it was looked up by. Names that differ only past the cut are one
    // setting.
    StrUnicodeToAnsi(ansi, name, sizeof ansi);
    return table.FindIf(StrHashA(ansi), [&ansi](const MissionCliSetting* s) { return !StrCmpA(s->name, ansi); });
}

void OnSetting(const SettingMsg& m) {
    MissionCliContext* c = MissionCliContextGet();
    // Each message has its own table, so the same name can exist separately in all three.
    MissionCliSettingTable& table = m.msgId == 386   ? c->settingInts
                                    : m.msgId == 387 ? c->settingTexts
                                                     : c->featureValues;
    char ansi[MISSION_SETTING_NAME_BYTES];
    MissionCliSetting* setting = FindSetting(table, m.name, ansi);
    // A known name keeps its record and only its contents are overwritten.
    if (!setting) {
        setting = new (ALLOCZERO(sizeof(MissionCliSetting))) MissionCliSetting();
        StrCopyA(setting->name, ansi, sizeof setting->name);
        table.Add(setting, StrHashA(ansi));
    }
    if (m.msgId == 387)
        StrCopy(setting->text, m.text, MISSION_SETTING_TEXT_CHARS);
    else
        setting->value = (int32_t)m.value;
}

void FreeSettings(MissionCliSettingTable& table) {
    while (MissionCliSetting* setting = table.Head()) {
        table.Remove(setting);
        setting->~MissionCliSetting();
        MemFree(setting);
    }
}

} // namespace

void MissionCliFeatsInit(MissionCliContext* c) {
    c->feats.SetSlotCount(8);
    c->feats.SetMaxSlotCount(1024);
    for (MissionCliSettingTable* table : {&c->settingInts, &c->featureValues, &c->settingTexts})
        table->SetSlotCount(8);
}

// Frees feats and progress bars but keeps the settings, so they outlast a game;
// MissionCliFeatsFree drops those too.
void MissionCliFeatsReset(MissionCliContext* c) {
    FreeFeats(c);
    while (MissionCliProgressEntry* entry = c->progressList.Head()) {
        FreeProgress(c, entry);
    }
}

void MissionCliFeatsFree(MissionCliContext* c) {
    MissionCliFeatsReset(c);
    FreeSettings(c->settingInts);
    FreeSettings(c->featureValues);
    FreeSettings(c->settingTexts);
}

// w[0] is the message id and picks the layout the record is read with. Other ids are ignored.
void MissionCliFeatMsg(const uint32_t* w) {
    switch (w[0]) {
    case 386:
    case 387:
    case 388: return OnSetting(*(const SettingMsg*)w);
    case 401: return OnFeat(*(const FeatMsg*)w);
    case 402: return OnFeatDone(w[1], w[2]);
    case 415: return OnProgressAdd(*(const ProgressAddMsg*)w);
    case 416: return OnProgressRemove(w[1]);
    case 417: return OnProgressValues(w);
    case 418: return OnProgressCaptions(*(const ProgressCaptionMsg*)w);
    }
}

// Null for an unknown group, an index past the end or a gap. The entry may belong to an unfinished
// batch, and the pointer is good only until that entry is replaced or its group is cleared.
const MissionCliFeatEntry* MissionCliGetFeat(uint32_t featId, uint32_t subId, uint32_t index) {
    const MissionCliFeatGroup* group = MissionCliContextGet()->feats.Find(MissionCliFeatKey(featId, subId));
    return group && index < group->entries.Count() ? group->entries[index] : nullptr;
}

// The output is zeroed even on failure. The captions are the entry's own strings, not copies, and
// may be null.
bool MissionCliGetProgress(uint32_t id, MissionCliProgress* out) {
    MemZero(out, sizeof *out);
    const MissionCliProgressEntry* e = id < MISSION_PROGRESS_IDS ? MissionCliContextGet()->progress[id] : nullptr;
    if (!e) return false;
    *out = {e->id, e->caption, e->caption2, e->value, e->rate, e->fraction, e->wordA, e->wordB};
    return true;
}

void MissionCliUpdate(float seconds) {
    MissionCliContext* c = MissionCliContextGet();
    for (MissionCliProgressEntry* e = c->progressList.Head(); e; e = c->progressList.Next(e)) {
        // Advances the bars locally between server updates, within 0 and 1: 0.9 at rate 0.4 for
        // half a second reaches 1.1 and is held at 1. A negative rate runs down to 0.
        float fraction = e->fraction + seconds * e->rate;
        e->fraction = fraction < 0.0f ? 0.0f : fraction > 1.0f ? 1.0f : fraction;
    }
}

bool MissionCliGetFeatureValue(const char16_t* name, bool defaultValue) {
    char ansi[MISSION_SETTING_NAME_BYTES];
    const MissionCliSetting* setting = FindSetting(MissionCliContextGet()->featureValues, name, ansi);
    // The default applies only when the server sent no such setting; a stored 0 yields false even
    // if the default is true.
    return setting ? setting->value != 0 : defaultValue;
}

int32_t MissionCliGetFeatureInt(const char16_t* name, int32_t defaultValue) {
    char ansi[MISSION_SETTING_NAME_BYTES];
    const MissionCliSetting* setting = FindSetting(MissionCliContextGet()->featureValues, name, ansi);
    return setting ? setting->value : defaultValue;
}
