// The gadget messages of the game server: types, texts, props and the gadget agents' views. Messages for agents
// that are not gadgets are ignored; ids and tokens that name nothing are logged and dropped.
#include "AgentView/AgentView.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharMsgRecord.h"
#include "Const/ConstColor.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Gadget/Cli/GadgetCliLocal.h"
#include "Mission/Cli/MissionCli.h"

namespace {

constexpr unsigned kTextWords = 61; // a text of fewer than 122 characters in its record

// Model sequence keys of the props' animations, by the message's index.
constexpr uint32_t kPropSequences[] = {
    0,          0x35e6ae29, 0x3d1f8a72, 0x31d3edc8, 0x30502bc2, 0x30b261b9, 0x311497b0, 0x3176cda7, 0x31d9039e,
    0x36f05e31, 0xf76334bd, 0xcc893a74, 0x30141df7, 0x6ebf21c4, 0x3036b0ec, 0x3036b0ec, 0x303419c9, 0x4ab1f342,
    0xb303d4b2, 0x8b83b5de, 0x33dcad77, 0x3caf86a8, 0x45825fd9, 0x316d40a5, 0x3a4019d6, 0x4312f307,
};
static_assert(arrsize(kPropSequences) == 26);

// One Error line per message id.
void Refuse(unsigned msgId, const char* what, uint32_t value) {
    GadgetCliContext* c = GadgetCliContextGet();
    uint32_t bit = 1u << (msgId - GAME_SRV_MSG_GADGET_FIRST);
    if (!(c->refusedMsgs & bit)) LogMsgA(LOG_TYPE_ERROR, "Gadget: message %u: %s %u refused", msgId, what, value);
    c->refusedMsgs |= bit;
}

// The type's entry, the table grown to hold it; null (logged) past the cap.
GadgetCliType* Type(unsigned msgId, uint32_t typeId) {
    if (typeId >= GADGET_TYPES_MAX) {
        Refuse(msgId, "type", typeId);
        return nullptr;
    }
    TArray<GadgetCliType>& types = GadgetCliContextGet()->types;
    while (types.Count() <= typeId)
        types.Add({});
    return &types[typeId];
}

// The record of a gadget agent; null for any other agent.
GadgetCliAgent* Gadget(AgentId agent) {
    unsigned def;
    void* object;
    if (!AgentGetDef(agent, &def, &object) || def != VD_AGENTDEF_GADGET) return nullptr;
    return (GadgetCliAgent*)object;
}

// A visible gadget with its view.
GadgetCliAgent* ShownGadget(AgentId agent) {
    GadgetCliAgent* record = Gadget(agent);
    return record && !record->hidden && AvGetType(agent) == AV_TYPE_GADGET ? record : nullptr;
}

bool KnownTeam(unsigned msgId, uint32_t token) {
    if (MissionCliValidateTeam(token)) return true;
    Refuse(msgId, "team", token);
    return false;
}

void ReplaceName(char16_t** name, const char16_t* text) {
    if (!text[0]) return;
    MemFree(*name);
    *name = StrDup(text);
}

} // namespace

bool CharMsgGadgetType(const void* record, void*) {
    CRecord r(record);
    if (GadgetCliType* type = Type(262, r.Word(1))) {
        type->value = r.Word(2);
        type->hidden = r.Word(3);
        type->kind = r.Word(4);
        ReplaceName(&type->name, r.Text(5));
    }
    return true;
}

bool CharMsgGadgetTypeHide(const void* record, void*) {
    if (GadgetCliType* type = Type(263, CRecord(record).Word(1))) type->hidden = 1;
    return true;
}

bool CharMsgGadgetNotice(const void* record, void*) {
    CRecord r(record);
    const GadgetCliNotice notice = {r.Word(1), r.Text(2)};
    FrameBroadcastMsg(UI_MSG_GADGET_NOTICE, &notice, nullptr);
    return true;
}

bool CharMsgGadgetDialog(const void* record, void*) {
    CRecord r(record);
    const CharNpcDialog dialog = {r.Word(1), r.Text(2), r.Word(2 + kTextWords), r.Word(3 + kTextWords)};
    FrameBroadcastMsg(UI_MSG_NPC_DIALOG, &dialog, nullptr);
    return true;
}

bool CharMsgGadgetText(const void* record, void*) {
    TArray<char16_t>& text = GadgetCliContextGet()->text;
    const char16_t* piece = CRecord(record).Text(1);
    unsigned at = text.Count() ? text.Count() - 1 : 0, length = StrLen(piece) + 1;
    if (at + length > GADGET_TEXT_LIMIT) {
        Refuse(266, "piece past the text's cap, length", length - 1);
        return true;
    }
    text.SetCount(at + length);
    MemCopy(text.Ptr() + at, piece, length * sizeof(char16_t));
    return true;
}

bool CharMsgGadgetInteract(const void* record, void*) {
    TArray<char16_t>& text = GadgetCliContextGet()->text;
    // The interaction's window decodes the collected text: one that is no coded string opens it without a text.
    if (text.Count() > 1 && !TextValidateCoded(text.Ptr())) {
        Refuse(267, "text that is not a coded string, length", text.Count() - 1);
        text.Trunc(0);
    }
    const GadgetCliInteract open = {0, CRecord(record).Word(1), text.Count() > 1 ? text.Ptr() : nullptr};
    FrameBroadcastMsg(UI_MSG_NPC_INTERACT_OPEN, &open, nullptr);
    text.Trunc(0);
    return true;
}

bool CharMsgGadgetLaunch(const void* record, void*) {
    if (GadgetCliAgent* gadget = ShownGadget(CRecord(record).Word(1))) {
        AvGadgetLaunchView(gadget->agent);
        gadget->state &= ~GADGET_STATE_OPEN;
    }
    return true;
}

bool CharMsgGadgetPropAnimation(const void* record, void*) {
    CRecord r(record);
    uint32_t index = r.Word(2), flags = r.Word(3);
    if (index >= arrsize(kPropSequences) || !MapIsCreated()) return true;
    uint32_t play = (flags & 1 ? 3 : 0) + (flags & 2 ? 4 : 0);
    MapSetPropSequence(r.Word(1), kPropSequences[index], play);
    return true;
}

bool CharMsgGadgetPropColor(const void* record, void*) {
    CRecord r(record);
    unsigned prop = r.Word(1), color = r.Word(2);
    if (!MapIsCreated()) return true;
    if (!color) {
        MapSetPropTexture(prop, 1);
        MapSetPropTexture(prop, 2);
        return true;
    }
    float tint[5];
    ConstColorGetTeamTint(color, tint);
    MapSetPropColor(prop, tint);
    return true;
}

bool CharMsgGadgetPropTeam(const void* record, void*) {
    CRecord r(record);
    uint32_t token = r.Word(2);
    if ((token && !KnownTeam(271, token)) || !MapIsCreated()) return true;
    MapSetPropVariant(r.Word(1), token, token ? GadgetCliDrawTeamTexture : nullptr);
    return true;
}

bool CharMsgGadgetPropBlockers(const void* record, void*) {
    CRecord r(record);
    unsigned prop = r.Word(1);
    uint32_t states = r.Word(2), changed = r.Word(3);
    if (!MapIsCreated()) return true;
    // Bit n is the disabled bit of the prop's walkable layer n; the sight takes it as state 1 or 2.
    for (unsigned n = 0; n < 32; ++n) {
        if (!(changed >> n & 1)) continue;
        uint32_t state = states >> n & 1;
        MapEnablePropPath(prop, n, !state);
        MapSetSightState(prop, 1 + state);
    }
    return true;
}

bool CharMsgGadgetColor(const void* record, void*) {
    CRecord r(record);
    if (GadgetCliAgent* gadget = ShownGadget(r.Word(1))) AvGadgetSetTeamColorView(gadget->agent, r.Word(2));
    return true;
}

bool CharMsgGadgetName(const void* record, void*) {
    CRecord r(record);
    if (GadgetCliAgent* gadget = Gadget(r.Word(1))) ReplaceName(&gadget->name, r.Text(2));
    return true;
}

bool CharMsgGadgetTeam(const void* record, void*) {
    CRecord r(record);
    GadgetCliAgent* gadget = Gadget(r.Word(1));
    if (!gadget || !KnownTeam(275, r.Word(2))) return true;
    if (ShownGadget(gadget->agent)) AvGadgetSetTeamCapeView(gadget->agent, r.Word(2));
    return true;
}

// The view plays its open or close sequence; bit 5 changes reach it even when the gadget is hidden.
bool CharMsgGadgetState(const void* record, void*) {
    CRecord r(record);
    GadgetCliAgent* gadget = Gadget(r.Word(1));
    if (!gadget) return true;
    uint32_t old = gadget->state, state = r.Word(2);
    gadget->state = state;
    if (ShownGadget(gadget->agent)) {
        if (state & GADGET_STATE_OPEN)
            AvGadgetActivateView(gadget->agent, state);
        else
            AvGadgetPlayStateView(gadget->agent, state);
    }
    // A hidden gadget has no view to tell: its record keeps the bit.
    if (((old ^ state) & GADGET_STATE_BIT5) && AvGetType(gadget->agent) == AV_TYPE_GADGET)
        AvGadgetSetSelectableView(gadget->agent, state & GADGET_STATE_BIT5);
    return true;
}
