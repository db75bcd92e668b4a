/*
 * Gives a gadget agent its model, its idle, activate and launch sequences, and the delayed effects
 * of those sequences. Delays are triggers, and work that waits for one hangs on it as action
 * records, which the view also lists so that it can free them itself. A launch runs from
 * AvGadgetLaunch and AvGadgetQueueProjectile into Launch, which sends the projectile and sets a
 * landing trigger for Landed. Items tied to a gadget wait in a list shared through s_av until the
 * activation trigger makes them appear. The client must be lent before the first view is created,
 * because the constructor reads the gadget's record from it.
 */
#include <cmath>

#include "AgentView/AvChar.h"
#include "AgentView/AvObject.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Lend.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstColor.h"
#include "Const/ConstStore.h"
#include "Engine/Gr/GrTexture.h"

namespace IAgentView {

// The first three are bits of the view's m_flags and the last is a mask for the record's flags, so
// they are tested against different words.
enum : uint32_t {
    GADGET_FLAG_ACTIVATING = 0x8000,
    GADGET_FLAG_RESERVED = 0x10000,
    GADGET_FLAG_NOT_SELECTABLE = 0x20000,
    GADGET_SELECTABLE_BITS = 0x2 | 0x4, // of the gadget record's flags
};
constexpr uint32_t SEQ_GADGET_IDLE = 0x36F05E31;
// Serves twice: as the sequence group to play, and as the parameter OnTrigger checks before it
// releases items.
constexpr uint32_t SEQ_GADGET_ACTIVATE = 0x35E6AE29;
constexpr uint32_t SEQ_GADGET_LAUNCH = 0x6EBF21C4;
constexpr uint32_t POINT_GADGET_LAUNCH = 0x884E;
constexpr uint32_t TRIGGER_GADGET_ACTIVATED = 0;
constexpr uint32_t TRIGGER_GADGET_LANDING = 14;
constexpr uint32_t TRIGGER_GADGET_LAUNCH = 15;
constexpr uint32_t ACTION_LAUNCH = 11;
constexpr uint32_t ACTION_CALLBACK = 12;
constexpr unsigned GADGET_SORT_GROUP = 3;
constexpr TextStringId TEXT_LITERAL = 8; // shows its text parameter unchanged
constexpr unsigned PARAM_TEXT = 7;

// Lent at start-up and kept across AvInit, as the character client is.
static TLend<IAvGadgetClient> s_client("IAvGadgetClient");

static bool GadgetData(uint32_t gadget, AvGadgetData* data) {
    return s_client->GetData(gadget, data);
}

class CGadgetView final : public CAgentView {
public:
    CGadgetView(AgentId agent, uint32_t gadget);
    ~CGadgetView() override;

    void GetRingStyle(bool target, RingStyle* style) override { AvGadgetRingStyle(target, style); }
    void GetMarkerInfo(MarkerRecord* marker, MarkerRecord* highlight) override;
    void Flush() override;
    bool AppendModels(bool outside, float elapsed, TArray<HGrModel>* models) override;
    uint32_t MatchFilter(uint32_t mask, float* penalty) override;
    void OnTrigger(CTrigger* trigger) override;

    // Plays a variant of the group, else of group 0; false with neither.
    bool PlayGroup(uint32_t group, uint32_t playFlags, int32_t* index);
    CTrigger* CreateTrigger(uint32_t type, float delay, bool linked);
    // The pending trigger of the type, or a new one due now that a flush does not reach.
    CTrigger* PendingTrigger(uint32_t type);
    ActionChar* NewAction(uint32_t code, CTrigger* trigger);
    void Launch(CTrigger* trigger);
    void Landed(CTrigger* trigger);
    // The model's own texture of blit slot 2, else 1 (a new handle); null without either.
    HGrTexture BlitTexture(unsigned* slot);

    TListDeclare<ActionChar, &ActionChar::link> m_actions;
    uint32_t m_gadget;
    uint32_t m_gadgetFlags = 0;
    TListDeclare<CTrigger, &CTrigger::m_ownerLink> m_triggers;
};

static CGadgetView* Gadget(CAgentView* view) {
    ASSERT(view && view->m_type == AV_TYPE_GADGET);
    return static_cast<CGadgetView*>(view);
}

// A missing record, a record without a file or a failed model leaves a view with no model, so code
// that uses m_model has to allow for null.
CGadgetView::CGadgetView(AgentId agent, uint32_t gadget) : CAgentView(agent, AV_TYPE_GADGET), m_gadget(gadget) {
    m_flags &= ~(GADGET_FLAG_ACTIVATING | GADGET_FLAG_RESERVED);
    AvGadgetData data;
    if (!GadgetData(gadget, &data)) {
        AvLogf(LOG_TYPE_ERROR, "Gadget view %u: gadget %u has no record", agent, gadget);
        return;
    }
    m_gadgetFlags = data.flags;
    if (!data.fileId) return; // a gadget of no model
    char16_t name[FILE_ID_PATH_CHARS];
    FileIdToPath(data.fileId, name);
    HModel model = ModelCreate(name, m_position, 2, nullptr);
    if (!model) return;
    SetModel(model);
    HandleClose(model);
    ModelSetLayer(m_model, GADGET_SORT_GROUP);
    // The record's scale is a percentage: 150 becomes 1.5, and 100 needs no call.
    if (data.scale != 100) SetScale((float)data.scale / 100, true);
    int32_t index;
    // 7 is the value AvGadgetPlayState computes when neither 0x8 nor 0x4 is set. The result is
    // ignored, so a model with no idle group and no group 0 simply gets no sequence.
    PlayGroup(SEQ_GADGET_IDLE, 7, &index);
}

// Triggers are only unlinked, not cancelled. Their actions are freed through the view's own list,
// which also covers actions on triggers that were never linked here.
CGadgetView::~CGadgetView() {
    while (CTrigger* trigger = m_triggers.Head())
        trigger->m_ownerLink.Unlink();
    while (ActionChar* action = m_actions.Head())
        AvActionCharFree(action);
}

void AvGadgetRingStyle(bool target, RingStyle* style) {
    style->art = 1;
    // Both are the same green; only the top byte differs, 0xFF for a target and 0x60 otherwise.
    style->color = target ? 0xFF00FF00 : 0x6000FF00;
}

void CGadgetView::GetMarkerInfo(MarkerRecord* marker, MarkerRecord* highlight) {
    // The name is null when the client's text is not literal. The marker's second colour works out
    // as 0xC0FFFF00, the first with its top byte replaced by 192.
    const CodedString* name = AvLiteralText(s_client->GetName(m_agent));
    *marker = {name, 0, 0xFFFFFF00, (0xFFFFFF00 & 0x00FFFFFF) | 192u << 24, 0};
    if (highlight) *highlight = {};
}

void CGadgetView::Flush() {
    CTrigger* next;
    for (CTrigger* trigger = m_triggers.Head(); trigger; trigger = next) {
        // Read before the trigger is fired or cancelled, because either can take it off the list.
        next = m_triggers.Next(trigger);
        // A flush can come from inside a trigger's own handler; skipping that trigger keeps it
        // from firing twice.
        if (trigger->m_firing) continue;
        if (kTriggerTypes[trigger->m_type].flushFires & 1)
            AvTriggerFire(trigger);
        else
            AvTriggerCancel(trigger);
    }
    // This also empties triggers that are not in m_triggers. When one of those fires later, Launch
    // or Landed finds no action and returns.
    while (ActionChar* action = m_actions.Head())
        AvActionCharFree(action);
    // Catches what the first pass left: triggers that were firing, and a landing trigger that a
    // flushed launch created after the walk had passed the end.
    while (CTrigger* trigger = m_triggers.Head())
        AvTriggerCancel(trigger);
}

const CodedString* AvLiteralText(const char16_t* text) {
    return text && TextIsLiteral(text) ? TextEncode(TEXT_LITERAL, PARAM_TEXT, text, 0u) : nullptr;
}

void AvModelAppend(HModel model, TArray<HGrModel>* models) {
    AvModelUpdateInto(model, 0, 0, models);
}

bool CGadgetView::AppendModels(bool outside, float, TArray<HGrModel>* models) {
    if (outside) return false;
    // Comes before the opacity test, so a fully faded gadget is judged on its updated state.
    UpdateFade();
    if (!m_model || !m_opacity) return false;
    AvModelAppend(m_model, models);
    // The ghosts test this flag before they ask a view for an action point.
    m_flags |= AV_FLAG_MODEL_READY;
    return true;
}

uint32_t CGadgetView::MatchFilter(uint32_t mask, float* penalty) {
    *penalty = 0;
    // All three must hold: the mask asks for gadgets, the record has 0x2 or 0x4, and the view is
    // not barred by AvGadgetSetSelectable. Record flags of 0x4 pass, 0x8 alone fail.
    return (mask & AV_TYPE_GADGET) && (m_gadgetFlags & GADGET_SELECTABLE_BITS) &&
           !(m_flags & GADGET_FLAG_NOT_SELECTABLE);
}

bool CGadgetView::PlayGroup(uint32_t group, uint32_t playFlags, int32_t* index) {
    *index = -1;
    if (!m_model) return false;
    *index = AvSeqPickVariant(m_model, group, 0);
    if (*index < 0) *index = AvSeqPickVariant(m_model, 0, 0);
    if (*index < 0) return false;
    ModelSetSequenceIndex(m_model, (unsigned)*index, playFlags);
    return true;
}

// A linked trigger can be found by Flush and PendingTrigger; an unlinked one is seen by neither
// and just runs when due.
CTrigger* CGadgetView::CreateTrigger(uint32_t type, float delay, bool linked) {
    CTrigger* trigger = AvTriggerCreateForAgent(type, delay, 0, 0, m_agent);
    if (linked) m_triggers.Link(trigger, LIST_LINK_BEFORE, nullptr);
    return trigger;
}

// Makes call order matter. After AvGadgetLaunch, a queued projectile joins the trigger that waits
// for the animation's key. Queued before it, the projectile gets its own trigger with delay 0 and
// leaves at once. A firing trigger is passed over because its handler may already have taken its
// actions.
CTrigger* CGadgetView::PendingTrigger(uint32_t type) {
    for (CTrigger* trigger = m_triggers.Head(); trigger; trigger = m_triggers.Next(trigger))
        if (trigger->m_type == type && !trigger->m_firing) return trigger;
    return CreateTrigger(type, 0, false);
}

// The action sits in two lists: the trigger's, where the handler finds it, and the view's, from
// which it can be freed whatever becomes of the trigger. The caller fills in params.
ActionChar* CGadgetView::NewAction(uint32_t code, CTrigger* trigger) {
    ActionChar* action = AvActionCharAlloc();
    action->code = code;
    action->agent = m_agent;
    action->time = (float)s_av->triggers.clock;
    m_actions.Link(action, LIST_LINK_BEFORE, nullptr);
    trigger->m_actions.Link(action, LIST_LINK_BEFORE, nullptr);
    return action;
}

void CGadgetView::Launch(CTrigger* trigger) {
    ActionChar* action = trigger->m_actions.Head();
    // Nothing was queued, or a flush freed it; then there is no projectile and no landing trigger.
    if (!action) return;
    const uint32_t* p = action->params;
    // Floats are kept in the 32-bit words as bit patterns, as AvGadgetQueueProjectile wrote them:
    // 1.5 is stored as 0x3FC00000, so a plain conversion would give a wrong time.
    const float flight = std::bit_cast<float>(p[1]);
    const ConstEffect* effect = ConstEffectGetData(p[2]);
    if (effect && effect->fileId) {
        Vec3 start;
        GetActionPoint(POINT_GADGET_LAUNCH, &start);
        const AgentPoint at = {{std::bit_cast<float>(p[3]), std::bit_cast<float>(p[4])}, p[5]};
        // The target carries only x, y and a plane, so its height is looked up on the map.
        const Vec3 end = {at.position.x, at.position.y, AvMapGetAltitude(at, 0)};
        char16_t name[FILE_ID_PATH_CHARS];
        FileIdToPath(effect->fileId, name);
        AvProjCreate(name, start, end, flight, 0);
    } else {
        AvLogf(LOG_TYPE_ERROR, "Gadget %u: effect %u has no model", m_gadget, p[2]);
    }
    // Set even when the effect has no model, so a callback queued during the flight time still
    // finds a landing to wait for.
    CreateTrigger(TRIGGER_GADGET_LANDING, flight, true);
    // Freed last, because p points into this action.
    AvActionCharFree(action);
}

// params[0] is the key that AvGadgetQueueCallback stored.
void CGadgetView::Landed(CTrigger* trigger) {
    ActionChar* action = trigger->m_actions.Head();
    if (!action) return;
    CharViewRemoveImpact(action->params[0]);
    AvActionCharFree(action);
}

void CGadgetView::OnTrigger(CTrigger* trigger) {
    switch (trigger->m_type) {
    case TRIGGER_GADGET_ACTIVATED: {
        if (trigger->m_param != SEQ_GADGET_ACTIVATE) break;
        TArray<GadgetItem>& items = s_av->objects.gadgetItems;
        // Runs backwards because DeleteOrdered closes the gap: removing entry 2 of 5 moves 3 and 4
        // down, and both have been checked already.
        for (unsigned i = items.Count(); i--;) {
            // The list holds agent ids, so the comparison is with m_agent and not with m_gadget.
            if (items[i].gadget != m_agent) continue;
            // Copied first, since the deletion may put another entry in slot i. The link is
            // dropped even if the item has no view now.
            const AgentId item = items[i].item;
            items.DeleteOrdered(i);
            if (CAgentView* view = ManagerFindItem(item)) AvItemAppearFromGadget(view, true);
        }
        break;
    }
    case TRIGGER_GADGET_LAUNCH: Launch(trigger); break;
    case TRIGGER_GADGET_LANDING: Landed(trigger); break;
    default: break;
    }
}

// The slot is written only on success, so callers test the texture before they read it. They must
// also close the handle.
HGrTexture CGadgetView::BlitTexture(unsigned* slot) {
    if (!m_model) return nullptr;
    for (unsigned s : {2u, 1u}) {
        HGrTexture texture = nullptr;
        ModelGetTexture(m_model, s, &texture, nullptr);
        if (!texture) continue;
        *slot = s;
        return texture;
    }
    return nullptr;
}

static void Tint(HGrTexture texture, uint32_t color) {
    float tint[5];
    ConstColorGetTeamTint(color, tint);
    GrTextureAdjustColor(texture, tint[0], tint[1], tint[2], tint[3], tint[4]);
}

CAgentView* AvGadgetCreate(AgentId agent, uint32_t gadget) {
    return new CGadgetView(agent, gadget);
}

// Asks the client again, while MatchFilter uses the copy taken at construction.
uint32_t AvGadgetGetFlags(CAgentView* view) {
    AvGadgetData data;
    return GadgetData(Gadget(view)->m_gadget, &data) ? data.flags : 0;
}

void AvGadgetPlayState(CAgentView* view, uint32_t flags) {
    CGadgetView* gadget = Gadget(view);
    int32_t index;
    // The two bits switch off separate parts: flags 0 gives 7, 0x8 gives 3, 0x4 gives 4, and both
    // give 0.
    gadget->PlayGroup(SEQ_GADGET_IDLE, (flags & 0x8 ? 0 : 4) + (flags & 0x4 ? 0 : 3), &index);
    gadget->m_flags &= ~GADGET_FLAG_ACTIVATING;
}

void AvGadgetActivate(CAgentView* view, uint32_t flags) {
    CGadgetView* gadget = Gadget(view);
    int32_t index = -1;
    if (gadget->m_model) {
        // Unlike PlayGroup, there is no fallback to group 0; without an activate sequence the
        // current one goes on, but the trigger below is still set.
        index = AvSeqPickVariant(gadget->m_model, SEQ_GADGET_ACTIVATE, 0);
        if (index >= 0)
            ModelSetSequenceIndex(gadget->m_model, (unsigned)index, (flags & 0x8 ? 0 : 4) + (flags & 0x2 ? 0 : 3));
    }
    const float key = gadget->m_model ? AvSeqKeyTime(gadget->m_model, index, 1) : HUGE_VALF;
    // The trigger waits for the sequence's key. With no model or no finite key the delay is 0, so
    // linked items still appear.
    CTrigger* trigger = gadget->CreateTrigger(TRIGGER_GADGET_ACTIVATED, std::isfinite(key) ? key : 0, true);
    // CreateTrigger passes zero here, and OnTrigger ignores an activation trigger without this
    // value.
    trigger->m_param = SEQ_GADGET_ACTIVATE;
    gadget->m_flags |= GADGET_FLAG_ACTIVATING;
}

void AvGadgetLaunch(CAgentView* view) {
    CGadgetView* gadget = Gadget(view);
    int32_t index = gadget->m_model ? AvSeqPickVariant(gadget->m_model, SEQ_GADGET_LAUNCH, 0) : -1;
    if (index < 0) {
        AvLogf(LOG_TYPE_ERROR, "Gadget lacks launch animation");
        index = 0;
    }
    if (gadget->m_model) ModelSetSequenceIndex(gadget->m_model, (unsigned)index, 4);
    float key = gadget->m_model ? AvSeqKeyTime(gadget->m_model, index, 1) : HUGE_VALF;
    // An infinite delay would never come due and would hold queued projectiles back, so the launch
    // happens at once instead.
    if (!std::isfinite(key)) {
        AvLogf(LOG_TYPE_ERROR, "Gadget launch animation lacks execute trigger");
        key = 0;
    }
    gadget->CreateTrigger(TRIGGER_GADGET_LAUNCH, key, true);
}

void AvGadgetQueueProjectile(CAgentView* view, const AgentPoint& target, float flightTime, uint32_t effect,
                             uint32_t param) {
    CGadgetView* gadget = Gadget(view);
    ActionChar* action = gadget->NewAction(ACTION_LAUNCH, gadget->PendingTrigger(TRIGGER_GADGET_LAUNCH));
    // The order is fixed by Launch, which reads the words by index.
    const uint32_t words[6] = {param,
                               std::bit_cast<uint32_t>(flightTime),
                               effect,
                               std::bit_cast<uint32_t>(target.position.x),
                               std::bit_cast<uint32_t>(target.position.y),
                               target.plane};
    std::copy(words, words + 6, action->params);
}

void AvGadgetQueueCallback(CAgentView* view, TriggerProc, uint32_t key) {
    CGadgetView* gadget = Gadget(view);
    // With no landing pending, the action gets a trigger that is due now.
    gadget->NewAction(ACTION_CALLBACK, gadget->PendingTrigger(TRIGGER_GADGET_LANDING))->params[0] = key;
    // The same key is handed to CharViewRemoveImpact at landing, so both must stay equal.
    CharViewQueueGlobal(ACTION_CALLBACK, key);
}

// Takes effect when an activation trigger of the gadget next fires; until then the pair stays in
// the list.
void AvGadgetLinkItem(AgentId item, AgentId gadget) {
    s_av->objects.gadgetItems.Add({item, gadget});
}

void AvGadgetShutdown() {
    s_av->objects.gadgetItems.Free();
    // The action pool goes before the views that are still there.
    Manager& m = s_av->manager;
    for (CAgentView* view = m.otherViews.Head(); view; view = m.otherViews.Next(view)) {
        // otherViews can hold views of other types; for those the cast gives null and the inner
        // loop ends at once.
        CGadgetView* gadget = dynamic_cast<CGadgetView*>(view);
        while (ActionChar* action = gadget ? gadget->m_actions.Head() : nullptr)
            AvActionCharFree(action);
    }
}

void AvGadgetSetTeamColor(CAgentView* view, uint32_t color) {
    CGadgetView* gadget = Gadget(view);
    unsigned slot;
    HGrTexture texture = gadget->BlitTexture(&slot);
    if (!texture) return;
    ModelBlitTexture(gadget->m_model, slot);
    // Colour 0 means no tint, but the blit above is still done.
    if (color) Tint(texture, color);
    HandleClose(texture);
}

void AvGadgetSetTeamCape(CAgentView* view, uint32_t token) {
    CGadgetView* gadget = Gadget(view);
    // Teams exist on game maps only.
    const uint32_t party = MissionCliGetMap() == MISSION_MAP_GAME ? MissionCliGetTeamPartyId(token, 0) : 0;
    if (!party) {
        AvLogf(LOG_TYPE_ERROR, "Gadget %u: team %u has no party", gadget->m_gadget, token);
        return;
    }
    const uint32_t color = MissionCliGetPartyTeamColor(party);
    unsigned slot;
    HGrTexture texture = gadget->BlitTexture(&slot);
    if (!texture) return;
    // Only slot 2 takes a cape; a model with just slot 1 gets the team colour. The handle is
    // closed first because AvGadgetSetTeamColor fetches its own.
    if (slot != 2) {
        HandleClose(texture);
        return AvGadgetSetTeamColor(view, color);
    }
    ModelBlitTexture(gadget->m_model, slot);
    // A cape takes the colour along with it; without a cape the colour is applied as a plain tint,
    // and colour 0 leaves the texture untinted.
    if (const GuildCape* cape = MissionCliGetPartyTeamCape(party))
        CompositeBlitCape(texture, 0, cape, color);
    else if (color)
        Tint(texture, color);
    HandleClose(texture);
}

void AvGadgetSetSelectable(CAgentView* view, bool notSelectable) {
    view->SetViewFlags(GADGET_FLAG_NOT_SELECTABLE, notSelectable);
    // A gadget that can no longer be selected must also give up any targeting it has now. Allowing
    // selection again does not bring that back.
    if (!notSelectable) return;
    view->SetTargeted(false);
    view->SetAutoTargeted(false);
}

} // namespace IAgentView

void AvSetGadgetClient(IAvGadgetClient* client) {
    IAgentView::s_client.Set(client);
}
