// NPC dialogs and transactions: the texts and integer lists that arrive in pieces, the NPC a transaction belongs
// to, and the broadcasts that hand them to the vendor windows; the windows the server asks to open.
#include <algorithm>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharMsgRecord.h"
#include "Const/ConstChar.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"

namespace {

// Long texts and lists arrive over several messages and collect in the buffers of the shared
// CharCliContext until a closing message uses them. That message wraps them in a small structure,
// broadcasts it to the UI and empties the buffer, so the pieces must come before it. A vendor
// opening also takes the agent that CharCliOnTransactionAgent stored earlier: Head copies it into
// the structure, and Open uses up its valid flag. The payloads point at stack data or at these
// buffers, so a window that needs them after the broadcast has to copy them. The CharMsgOn
// handlers only unpack records for these functions, and they return true even when the data is
// refused.
constexpr unsigned INT_LIST_MAX_DWORDS = 16;
// Sizes the stack table in CharMsgOnHeroUnlockList and bounds the loop that fills it.
constexpr unsigned HERO_UNLOCK_MAX = 32;

void Broadcast(unsigned code, const void* payload) {
    FrameBroadcastMsg(code, payload, nullptr);
}

// A piece appended after the text so far, which always ends with one terminator.
void AppendText(const char* operation, TArray<char16_t>* buffer, const char16_t* text) {
    unsigned length = 0;
    while (text[length])
        ++length;
    // The stored count includes the terminator, which the new piece overwrites. With "ab" held the
    // count is 3, so "cd" is copied to place 2 and the buffer is set to 5.
    unsigned count = buffer->Count() ? buffer->Count() - 1 : 0;
    // Equality is refused too, because the terminator needs one more place.
    if (count + length >= CHAR_ACCUM_LIMIT) {
        LogMsgA(LOG_TYPE_ERROR, "%s: the text grows past %u characters", operation, CHAR_ACCUM_LIMIT);
        // An overflow drops the whole text, not just the new piece, so the next piece starts a new
        // text.
        buffer->Trunc(0);
        return;
    }
    buffer->SetCount(count + length + 1);
    // The length plus one takes the piece's own terminator along.
    MemCopy(buffer->Ptr() + count, text, (size_t)(length + 1) * sizeof(char16_t));
}

// Lists have no terminator, so exactly CHAR_ACCUM_LIMIT values still fit. Past that, the values
// collected so far are dropped along with the new ones.
void AppendValues(const char* operation, TArray<uint32_t>* list, unsigned count, const uint32_t* values) {
    if (list->Count() + count > CHAR_ACCUM_LIMIT) {
        LogMsgA(LOG_TYPE_ERROR, "%s: the list grows past %u values", operation, CHAR_ACCUM_LIMIT);
        list->Trunc(0);
        return;
    }
    for (unsigned i = 0; i < count; ++i)
        list->Add(values[i]);
}

// Must run before Open, which clears the valid flag copied here. Fields that the caller does not
// set stay zero, so an opening without a list has count 0 and a null list.
CharTransactionOpen Head(uint32_t service, uint32_t value) {
    const CharCliContext* c = CharCliContextGet();
    CharTransactionOpen open = {};
    open.service = service;
    open.agent = c->transactionAgent;
    open.value = value;
    open.agentValid = c->transactionAgentValid;
    return open;
}

// The skill trainer's list comes as flags, in pairs: another opening of it would be read past its words.
bool NotTrainer(const char* operation, uint32_t service) {
    // True means the caller may go on. The trainer's list is opened by
    // CharCliOnTransactionOpenFlags, which builds the pairs.
    if (service != CHAR_TRANSACTION_LEARN_SKILL) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: service %u refused", operation, service);
    return false;
}

// The vendor pages draw every item they list: an id the client holds no item for is left out, with one line. A paired
// list (the prices) loses the same places.
void KeepHeld(const char* operation, uint32_t service, TArray<uint32_t>* items, unsigned first = 0,
              TArray<uint32_t>* paired = nullptr) {
    // Packs the held ids toward the front in place and keeps their order. For ids 7, 8, 9 with 8
    // not held, 9 moves to place 1 and the list is cut to two. Places before first are left as
    // they are, and a paired list must be at least as long as items.
    unsigned kept = first;
    for (unsigned i = first; i < items->Count(); ++i) {
        if (!ItemCliValidate((*items)[i])) continue;
        (*items)[kept] = (*items)[i];
        if (paired) (*paired)[kept] = (*paired)[i];
        ++kept;
    }
    // Nothing was dropped, so there is nothing to log or cut.
    if (kept == items->Count()) return;
    LogMsgA(LOG_TYPE_ERROR, "%s (service %u): %u items the client does not hold", operation, service,
            items->Count() - kept);
    items->Trunc(kept);
    if (paired) paired->Trunc(kept);
}

// The vendor pages price against the player's gold: without the player's inventory there is no page to open.
void Open(const CharTransactionOpen& open) {
    // Cleared before the inventory check, so an agent serves one opening even when that opening is
    // refused. The next one needs a new CharCliOnTransactionAgent to be marked valid.
    CharCliContextGet()->transactionAgentValid = 0;
    if (!ItemCliHasPlayerInventory()) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnTransactionOpen (service %u): the player has no inventory", open.service);
        return;
    }
    Broadcast(UI_MSG_TRANSACTION_OPEN, &open);
}

// Does nothing while the player controls no character.
void TurnToward(AgentId agent) {
    if (CCharacter* controlled = CharCliContextGet()->playerControlledChar) CharCliTurnToward(controlled, agent);
}

// New pieces are appended to what is there, so values left behind would show up in the next list.
void EmptyLists(CharCliContext* c) {
    c->accumIntList[0].Trunc(0);
    c->accumIntList[1].Trunc(0);
}

} // namespace

void CharCliOnTextPiece(const char16_t* text) {
    AppendText("CharCliOnTextPiece", &CharCliContextGet()->accumText, text);
}

// The text waits here until CharCliOnNpcInteract shows it and empties the buffer.
void CharCliOnDialogTextPiece(const char16_t* text) {
    AppendText("CharCliOnDialogTextPiece", &CharCliContextGet()->accumDialogText, text);
}

void CharCliOnIntList0(unsigned count, const uint32_t* values) {
    AppendValues("CharCliOnIntList0", &CharCliContextGet()->accumIntList[0], count, values);
}

void CharCliOnIntList1(unsigned count, const uint32_t* values) {
    AppendValues("CharCliOnIntList1", &CharCliContextGet()->accumIntList[1], count, values);
}

// Any selector other than 0 means the second list.
void CharCliOnIntListSel(uint32_t selector, unsigned count, const uint32_t* values) {
    AppendValues("CharCliOnIntListSel", &CharCliContextGet()->accumIntList[selector ? 1 : 0], count, values);
}

// This dialog comes complete in one message and does not touch the collected dialog text.
void CharCliOnNpcDialog(const CharNpcDialog& dialog) {
    Broadcast(UI_MSG_NPC_DIALOG, &dialog);
}

void CharCliOnNpcInteract(AgentId agent) {
    // The text is dropped along with a refused agent; otherwise it would be put in front of the
    // next interaction's text.
    if (!CharCliCheckAgent("CharCliOnNpcInteract", agent)) return CharCliContextGet()->accumDialogText.Trunc(0);
    TurnToward(agent);
    TArray<char16_t>& text = CharCliContextGet()->accumDialogText;
    // The interaction's window decodes the collected text: one that is no coded string opens it without a text.
    if (text.Count() && !CharCliCheckCoded("CharCliOnNpcInteract", text.Ptr())) text.Trunc(0);
    const CharNpcInteract open = {1, agent, text.Count() ? text.Ptr() : nullptr};
    Broadcast(UI_MSG_NPC_INTERACT_OPEN, &open);
    // Emptied only after the broadcast, because the payload points into this buffer.
    CharCliContextGet()->accumDialogText.Trunc(0);
}

// A refused agent changes nothing, so one stored earlier stays in force.
void CharCliOnTransactionAgent(AgentId agent) {
    if (!CharCliCheckAgent("CharCliOnTransactionAgent", agent)) return;
    TurnToward(agent);
    CharCliContext* c = CharCliContextGet();
    c->transactionAgent = agent;
    c->transactionAgentValid = 1;
}

void CharCliOnOpenWindow(const CharWindowRequest& request) {
    switch (request.kind) {
    case 0: {
        // The two low bits of extra are split without being reduced to 0 and 1: an extra of 3
        // gives the words 1 and 2.
        const uint32_t words[3] = {request.value, request.extra & 1, request.extra & 2};
        return Broadcast(UI_MSG_OPEN_ACCOUNT_STORAGE, words);
    }
    case 1: return Broadcast(UI_MSG_OPEN_AUTO_TOURN, &request.value);
    case 2: {
        const uint32_t words[2] = {request.value, request.extra};
        return Broadcast(UI_MSG_OPEN_FEAT_BOARD, words);
    }
    case 3: return Broadcast(UI_MSG_OPEN_HAIR_STYLE, nullptr);
    case 4: return Broadcast(UI_MSG_OPEN_MERCENARY_ROSTER, nullptr);
    case 5: return Broadcast(UI_MSG_OPEN_STORE_REQUEST, nullptr);
    // A kind outside 0 to 5 is ignored without a log line.
    default: return;
    }
}

// Carries no list, only the service, the value and the stored agent.
void CharCliOnTransactionOpen(uint32_t service, uint32_t value) {
    Open(Head(service, value));
}

void CharCliOnTransactionOpenItems(uint32_t service, uint32_t value, unsigned count, const uint32_t* list) {
    if (!NotTrainer("CharCliOnTransactionOpenItems", service)) return;
    // KeepHeld rearranges its list, so it works on a copy and the caller's array stays unchanged.
    TArray<uint32_t> items;
    for (unsigned i = 0; i < count; ++i)
        items.Add(list[i]);
    KeepHeld("CharCliOnTransactionOpenItems", service, &items);
    CharTransactionOpen open = Head(service, value);
    // Taken after the filtering. The window is opened even if no item is left, with a count of 0.
    open.count = items.Count();
    open.list = items.Ptr();
    Open(open);
    // The payload pointed into this array, so it can be freed only once Open has returned.
    items.Free();
}

void CharCliOnTransactionOpenPair(uint32_t service, uint32_t a, uint32_t b) {
    CharTransactionOpen open = Head(service, 0);
    open.a = a;
    open.b = b;
    Open(open);
}

void CharCliOnTransactionOpenValue(uint32_t service, uint32_t a) {
    CharTransactionOpen open = Head(service, 0);
    open.a = a;
    Open(open);
}

// Uses the first collected list. The list is emptied whether the opening goes through, is refused
// for the trainer or fails in Open.
void CharCliOnTransactionOpenPriced(uint32_t service, float price) {
    CharCliContext* c = CharCliContextGet();
    if (NotTrainer("CharCliOnTransactionOpenPriced", service)) {
        KeepHeld("CharCliOnTransactionOpenPriced", service, &c->accumIntList[0]);
        CharTransactionOpen open = Head(service, 0);
        open.price = price;
        open.count = c->accumIntList[0].Count();
        open.list = c->accumIntList[0].Ptr();
        Open(open);
    }
    c->accumIntList[0].Trunc(0);
}

void CharCliOnTransactionOpenList(uint32_t service, const char16_t* data) {
    CharCliContext* c = CharCliContextGet();
    TArray<uint32_t>& list = c->accumIntList[0];
    // The first word is read separately below, and with an empty list the count minus one would
    // wrap to a huge number.
    if (!list.Count()) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnTransactionOpenList (service %u): no values came before it", service);
        return;
    }
    if (!NotTrainer("CharCliOnTransactionOpenList", service)) return list.Trunc(0);
    // Starts at 1 because place 0 is no item id and must not be checked or removed.
    KeepHeld("CharCliOnTransactionOpenList", service, &list, 1);
    CharTransactionOpen open = Head(service, 0);
    open.price = 1.0f;
    // For a list of 5, 101, 102 the payload has first 5, count 2 and a list that starts at 101.
    open.count = list.Count() - 1;
    open.list = list.Ptr() + 1;
    open.text = data;
    open.first = list[0];
    Open(open);
    list.Trunc(0);
}

void CharCliOnTransactionOpenFlags(uint32_t service) {
    CharCliContext* c = CharCliContextGet();
    TArray<uint32_t>& list = c->accumIntList[0];
    // For another service nothing opens, and the collected values are still thrown away.
    if (service == CHAR_TRANSACTION_LEARN_SKILL) {
        TArray<uint32_t> pairs;
        pairs.SetCount(2 * list.Count());
        for (unsigned i = 0; i < list.Count(); ++i) {
            // The top bit of each value is a flag and the lower 31 bits the id: 0x80000007 becomes
            // the pair 7 and 1, and 7 becomes 7 and 0.
            pairs[2 * i] = list[i] & 0x7FFFFFFF;
            pairs[2 * i + 1] = list[i] >> 31;
        }
        CharTransactionOpen open = Head(service, 0);
        // Counts pairs, not words: three values give six words and a count of 3.
        open.count = list.Count();
        open.list = pairs.Ptr();
        Open(open);
        pairs.Free();
    }
    list.Trunc(0);
}

// Services other than the two trade ones are ignored without a log line.
void CharCliOnTransactionOpenSpecial(uint32_t service, uint32_t a, uint32_t b, uint32_t c) {
    if (service != CHAR_TRANSACTION_TRADE_BUY && service != CHAR_TRANSACTION_TRADE_SELL) return;
    CharTransactionOpen open = Head(service, 0);
    open.a = a;
    open.b = b;
    // Only the buying side receives c; when selling, the field stays 0 from Head.
    if (service == CHAR_TRANSACTION_TRADE_BUY) open.c = c;
    Open(open);
}

void CharCliOnTransactionUpdate(uint32_t service, uint32_t value) {
    const uint32_t words[2] = {service, value};
    Broadcast(UI_MSG_TRANSACTION_UPDATE, words);
}

void CharCliOnTransactionDone(uint32_t value) {
    Broadcast(UI_MSG_TRANSACTION_DONE, &value);
}

void CharCliOnTraderQuote(uint32_t item, uint32_t price) {
    const uint32_t words[2] = {item, price};
    Broadcast(UI_MSG_TRADER_QUOTE, words);
}

// The first list holds items and the second their prices, matched by place. This goes out as a
// plain broadcast, so it neither checks the inventory nor uses up the stored agent.
void CharCliOnTraderItems(uint32_t service) {
    CharCliContext* c = CharCliContextGet();
    unsigned items = c->accumIntList[0].Count(), prices = c->accumIntList[1].Count();
    // With unequal lengths the prices could not be matched to their items, so nothing is sent, and
    // both lists are still emptied below.
    if (items != prices) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnTraderItems (service %u): %u items, %u prices", service, items, prices);
    } else {
        KeepHeld("CharCliOnTraderItems", service, &c->accumIntList[0], 0, &c->accumIntList[1]);
        // The filter may have shortened both lists, so the counts are read again.
        items = prices = c->accumIntList[0].Count();
        const CharTransactionLists lists = {service, items, c->accumIntList[0].Ptr(), prices, c->accumIntList[1].Ptr()};
        Broadcast(UI_MSG_TRADER_ITEMS, &lists);
    }
    EmptyLists(c);
}

// The ids go out as collected, without the KeepHeld filter. Only the first list is used and
// emptied.
void CharCliOnItemUnlockList(uint32_t service) {
    CharCliContext* c = CharCliContextGet();
    const CharTransactionLists lists = {service, c->accumIntList[0].Count(), c->accumIntList[0].Ptr(), 0, nullptr};
    Broadcast(UI_MSG_ITEM_UNLOCK_LIST, &lists);
    c->accumIntList[0].Trunc(0);
}

// The result names no service, so the constant for item unlocking is put in front.
void CharCliOnItemUnlockResult(uint32_t a, uint32_t b) {
    const uint32_t words[3] = {CHAR_TRANSACTION_UNLOCK_ITEM, a, b};
    Broadcast(UI_MSG_ITEM_UNLOCK_RESULT, words);
}

// Sends both lists in their stored order, while CharCliOnSkillCaptureOffer swaps them.
void CharCliOnSkillUnlockList(uint32_t service) {
    CharCliContext* c = CharCliContextGet();
    const CharTransactionLists lists = {service, c->accumIntList[0].Count(), c->accumIntList[0].Ptr(),
                                        c->accumIntList[1].Count(), c->accumIntList[1].Ptr()};
    Broadcast(UI_MSG_SKILL_UNLOCK_LIST, &lists);
    EmptyLists(c);
}

// The records lie back to back, CHAR_HERO_UNLOCK_WORDS words each, and count is the number of
// records, not of words.
void CharCliOnHeroUnlockList(uint32_t value, unsigned count, const uint32_t* records) {
    const CharHeroUnlockList list = {value, count, records};
    Broadcast(UI_MSG_HERO_UNLOCK_LIST, &list);
}

void CharCliOnSkillCaptureOffer() {
    CharCliContext* c = CharCliContextGet();
    // The second list first: the capture window reads the offered skills before the ones held.
    const CharTransactionLists lists = {0, c->accumIntList[1].Count(), c->accumIntList[1].Ptr(),
                                        c->accumIntList[0].Count(), c->accumIntList[0].Ptr()};
    Broadcast(UI_MSG_SKILL_CAPTURE_OPEN, &lists);
    EmptyLists(c);
}

void CharCliOnSkillCaptureClose() {
    Broadcast(UI_MSG_SKILL_CAPTURE_CLOSE, nullptr);
}

// The server messages.

bool CharMsgOnIntList0(const void* record, void*) {
    uint32_t values[INT_LIST_MAX_DWORDS];
    // Only the first count entries are filled, and no more than those are passed on.
    unsigned count = CRecord(record).Words(1, INT_LIST_MAX_DWORDS, values);
    CharCliOnIntList0(count, values);
    return true;
}

bool CharMsgOnIntList1(const void* record, void*) {
    uint32_t values[INT_LIST_MAX_DWORDS];
    unsigned count = CRecord(record).Words(1, INT_LIST_MAX_DWORDS, values);
    CharCliOnIntList1(count, values);
    return true;
}

bool CharMsgOnIntListSel(const void* record, void*) {
    CRecord msg(record);
    uint32_t values[INT_LIST_MAX_DWORDS];
    unsigned count = msg.Words(2, INT_LIST_MAX_DWORDS, values);
    // The record's selector is 2 for the second list; any other number means the first.
    CharCliOnIntListSel(msg.Word(1) == 2, count, values);
    return true;
}

bool CharMsgOnItemUnlockList(const void* record, void*) {
    CharCliOnItemUnlockList(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnTraderItems(const void* record, void*) {
    CharCliOnTraderItems(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnSkillUnlockList(const void* record, void*) {
    CharCliOnSkillUnlockList(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnSkillCaptureOffer(const void*, void*) {
    CharCliOnSkillCaptureOffer();
    return true;
}

bool CharMsgOnSkillCaptureClose(const void*, void*) {
    CharCliOnSkillCaptureClose();
    return true;
}

bool CharMsgOnHeroUnlockList(const void* record, void*) {
    CRecord msg(record);
    static_assert(CHAR_HERO_UNLOCK_WORDS >= 9, "the record's named words");
    // Zeroed because the loop leaves some words of each record unset, such as 1, 4 and 7, and they
    // reach the window as 0.
    uint32_t records[HERO_UNLOCK_MAX][CHAR_HERO_UNLOCK_WORDS] = {};
    unsigned count = 0;
    for (unsigned i = 0; i < std::min(msg.Word(2), HERO_UNLOCK_MAX); ++i) { // the message layer refuses more
        // Each hero takes five words from word 3 on: hero 0 starts at 3, hero 1 at 8.
        unsigned at = 3 + 5 * i;
        // The preview names the profession and builds the figure from the model files.
        if (msg.Word(at + 1) >= CHAR_PROFESSIONS || msg.Word(at + 2) > FILE_ID_MAX || msg.Word(at + 3) > FILE_ID_MAX) {
            LogMsgA(LOG_TYPE_ERROR, "CharCliOnHeroUnlockList: hero %u of profession %u, models %u %u refused",
                    msg.Word(at), msg.Word(at + 1), msg.Word(at + 2), msg.Word(at + 3));
            continue;
        }
        // The index grows only for accepted heroes, so a refused one leaves no gap: if hero 1 of
        // three is refused, hero 2 goes into record 1.
        uint32_t* out = records[count++];
        out[0] = msg.Word(at);
        out[2] = 20;
        out[3] = msg.Word(at + 1);
        out[5] = msg.Word(at + 2);
        out[6] = msg.Word(at + 3);
        // Any nonzero word becomes 2 in the outgoing record.
        out[8] = msg.Word(at + 4) ? 2 : 0;
    }
    // The table lives on this stack frame, so the list is gone once the handler returns.
    CharCliOnHeroUnlockList(msg.Word(1), count, records[0]);
    return true;
}

bool CharMsgOnNpcDialog(const void* record, void*) {
    CRecord msg(record);
    // The text begins at word 2, and the last two fields are words 66 and 67.
    const CharNpcDialog dialog = {msg.Word(1), msg.Text(2), msg.Word(66), msg.Word(67)};
    CharCliOnNpcDialog(dialog);
    return true;
}

bool CharMsgOnDialogTextPiece(const void* record, void*) {
    CharCliOnDialogTextPiece(CRecord(record).Text(1));
    return true;
}

bool CharMsgOnNpcInteract(const void* record, void*) {
    CharCliOnNpcInteract(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnSkillPlaceOpen(const void* record, void*) {
    CRecord msg(record);
    CharCliSkillPlaceOffer(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnOpenWindow(const void* record, void*) {
    CRecord msg(record);
    // Words 1 to 3 fill kind, value and extra. What the last two mean depends on the kind.
    CharCliOnOpenWindow({msg.Word(1), msg.Word(2), msg.Word(3)});
    return true;
}

bool CharMsgOnTransactionOpen(const void* record, void*) {
    CRecord msg(record);
    CharCliOnTransactionOpen(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnTransactionAgent(const void* record, void*) {
    CharCliOnTransactionAgent(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnTransactionOpenList(const void* record, void*) {
    CRecord msg(record);
    CharCliOnTransactionOpenList(msg.Word(1), msg.Text(2));
    return true;
}

bool CharMsgOnTransactionUpdate(const void* record, void*) {
    CRecord msg(record);
    CharCliOnTransactionUpdate(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnTransactionOpenItems(const void* record, void*) {
    CRecord msg(record);
    uint32_t items[CHAR_MAX_TRANSACT_ITEM_COUNT];
    // The items start at word 3, after the service and the value, and CHAR_MAX_TRANSACT_ITEM_COUNT
    // bounds how many are read.
    unsigned count = msg.Words(3, CHAR_MAX_TRANSACT_ITEM_COUNT, items);
    CharCliOnTransactionOpenItems(msg.Word(1), msg.Word(2), count, items);
    return true;
}

bool CharMsgOnTransactionOpenPair(const void* record, void*) {
    CRecord msg(record);
    CharCliOnTransactionOpenPair(msg.Word(1), msg.Word(2), msg.Word(3));
    return true;
}

bool CharMsgOnTransactionOpenValue(const void* record, void*) {
    CRecord msg(record);
    CharCliOnTransactionOpenValue(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnTransactionOpenPriced(const void* record, void*) {
    CRecord msg(record);
    // The price is read as a float, unlike the integer words of the other openings.
    CharCliOnTransactionOpenPriced(msg.Word(1), msg.Float(2));
    return true;
}

bool CharMsgOnTransactionOpenFlags(const void* record, void*) {
    CharCliOnTransactionOpenFlags(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnTransactionDone(const void* record, void*) {
    CharCliOnTransactionDone(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnTransactionOpenSpecial(const void* record, void*) {
    CRecord msg(record);
    // All three values are passed on whatever the service; CharCliOnTransactionOpenSpecial decides
    // whether the third is used.
    CharCliOnTransactionOpenSpecial(msg.Word(1), msg.Word(2), msg.Word(3), msg.Word(4));
    return true;
}

bool CharMsgOnItemUnlockResult(const void* record, void*) {
    CRecord msg(record);
    CharCliOnItemUnlockResult(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnTraderQuote(const void* record, void*) {
    CRecord msg(record);
    CharCliOnTraderQuote(msg.Word(1), msg.Word(2));
    return true;
}
