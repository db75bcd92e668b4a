/*
 * Owns the list of live composites, the queue of those with outstanding changes and the reference
 * to the controlled player's composite, and implements the public calls on top of them. Calls
 * resolve their handle, record a change in the object and leave the work to
 * CompositeProcessPending, which runs Update on each queued composite and drops those that finish.
 * Calls that concern players only find the player through AsPlayer and mostly pass over creatures
 * silently. The last part loads interface pictures and dyes them through their masks,
 * independently of the queue.
 */
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Lend.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Composite/CompositeLocal.h"
#include "Const/ConstItem.h"
#include "Const/ConstUiTexture.h"
#include "Engine/Gr/GrTexture.h"

using namespace ICps;

namespace {
// The two lists hold plain pointers without references; the composite's destructor takes itself
// out of both. Only controlledPlayer is counted.
struct CpsState {
    TArray<CIComposite*> live;
    TArray<CIComposite*> pending;
    CIComposite* controlledPlayer = nullptr; // holds a reference
#ifdef VANDREL_TEST_HOOKS
    CompositeModelProc modelSource = nullptr;
#endif
};
CpsState s_cps;
// Lent at start-up, kept while composites come and go.
TLend<ICompositeCharClient> s_charClient("ICompositeCharClient");

// Removes the first match and keeps the order of the rest; a composite that is not listed is no
// error, which the destructor and QueueUpdate rely on.
void Unlink(TArray<CIComposite*>* list, CIComposite* composite) {
    for (unsigned i = 0; i < list->Count(); ++i) {
        if ((*list)[i] != composite) continue;
        list->DeleteOrdered(i);
        return;
    }
}

// The slots a summary shows, in its order.
constexpr unsigned SUMMARY_SLOTS[COMPOSITE_SUMMARY_ENTRIES] = {4, 2, 6, 3, 5};
constexpr uint32_t DEFAULT_TINT = 43; // what a custom dye without a tint byte reports
constexpr unsigned AGENT_GEOMETRY_IDS = 8;
constexpr uint32_t CLASS_FLAG_COMPOSITE_GEOMETRY = 0x4;

// Hands a new composite to the caller. The model goes out as a duplicate handle that the caller
// closes, while the composite keeps its own; both outputs are optional.
HComposite Publish(CIComposite* object, HModel* model, float* scale, float scaleValue) {
    if (model) *model = object->m_model ? (HModel)HandleDuplicate(object->m_model) : nullptr;
    if (scale) *scale = scaleValue;
    return (HComposite)HandleCreate(object, object->AsPlayer() ? "HCompositePlayer" : "HComposite", COMPOSITE_KEY,
                                    nullptr, nullptr);
}

// Null both for a creature and when a null handle finds no controlled player, so callers need one
// test only.
CICompositePlayer* Player(HComposite composite) {
    CIComposite* object = GetOrCurrent(composite);
    return object ? object->AsPlayer() : nullptr;
}

CICompositePlayer* CurrentPlayer() {
    return s_cps.controlledPlayer ? s_cps.controlledPlayer->AsPlayer() : nullptr;
}

void CheckSlot(unsigned slot) {
    if (slot >= COMPOSITE_SLOTS) FATAL("equipSlot < ITEM_EQUIP_SLOTS");
}

} // namespace

CIComposite::CIComposite(HModel model) : m_model(model) {
    s_cps.live.Add(this);
}

// Leaves the live list before the count is tested, so the last composite to go sees an empty list
// and clears the texture cache. Leaving the pending list keeps CompositeProcessPending from
// meeting a dead pointer.
CIComposite::~CIComposite() {
    for (HModel& link : m_linkModels)
        HandleCloseSafe(link);
    HandleCloseSafe(m_model);
    Unlink(&s_cps.live, this);
    Unlink(&s_cps.pending, this);
    if (!s_cps.live.Count()) CacheClear();
}

// Taking the composite out first keeps it in the queue at most once, so a single Unlink is enough
// to remove it; queueing it again moves it to the end.
void CIComposite::QueueUpdate() {
    Unlink(&s_cps.pending, this);
    s_cps.pending.Add(this);
}

CIComposite* ICps::Get(HComposite composite) {
    CIComposite* object = (CIComposite*)HandleGetObject(composite, COMPOSITE_KEY);
    if (!object) FATAL("ptr");
    return object;
}

const CpsDataItem* ICps::Record(unsigned id) {
    unsigned count;
    CpsDataGetItems(&count);
    // Valid ids run from 1 to count - 1: with a count of 100, id 99 is the last one accepted, and
    // 0 and 100 both give null.
    if (id && id < count) return CpsDataGetItem(id);
    LogMsgOnceA(LOG_TYPE_ERROR, __FILE__, __LINE__, "Composite id %u names no record", id);
    return nullptr;
}

CIComposite* ICps::GetOrCurrent(HComposite composite) {
    return composite ? Get(composite) : s_cps.controlledPlayer;
}

HComposite CompositeCreatePlayer(unsigned detail, unsigned resolution, uint32_t appearance, const Vec3& position,
                                 HModel* model, float* scale) {
    CICompositePlayer* object;
#ifdef VANDREL_TEST_HOOKS
    // With a model source installed, the scale reported is the one the source gives, not one read
    // from the model.
    if (s_cps.modelSource) {
        float sourceScale = 1;
        HModel source = s_cps.modelSource(0, 0, appearance, &sourceScale);
        object = new (__FILE__, __LINE__) CICompositePlayer(detail, resolution, appearance, position, &source);
        return Publish(object, model, scale, sourceScale);
    }
#endif
    object = new (__FILE__, __LINE__) CICompositePlayer(detail, resolution, appearance, position);
    return Publish(object, model, scale, object->m_model ? ModelGetScale(object->m_model) : 1.0f);
}

HComposite CompositeCreateMonster(uint32_t modelFile, uint32_t geometryFile, const Vec3& position, HModel* model,
                                  float* scale) {
    HModel created = CreateFileModel(modelFile, geometryFile, position);
    if (!created) FATAL("model");
    return Publish(new (__FILE__, __LINE__) CIComposite(created), model, scale, 1.0f);
}

HComposite CompositeCreateMonsterAgent(uint32_t agent, uint32_t monsterClass, const Vec3& position, HModel* model,
                                       float* scale) {
#ifdef VANDREL_TEST_HOOKS
    // Asked before CreateAgentModel, so a world without content needs neither model files nor the
    // agent's appearance. A null model is accepted here, unlike below.
    if (s_cps.modelSource) {
        float sourceScale = 1;
        HModel source = s_cps.modelSource(agent, monsterClass, 0, &sourceScale);
        return Publish(new (__FILE__, __LINE__) CIComposite(source), model, scale, sourceScale);
    }
#endif
    HModel created = CreateAgentModel(agent, monsterClass, position);
    if (!created) FATAL("model");
    // The size is a percentage in the top byte: 0x96000000 gives 150 and so a scale of 1.5.
    unsigned size = AgentAppearance(agent) >> 24;
    // A size of 0 would be no model at all: it draws at its natural size.
    if (!size) {
        LogMsgOnceA(LOG_TYPE_ERROR, __FILE__, __LINE__, "Monster class %u has size 0; drawn at 100", monsterClass);
        size = 100;
    }
    const float value = (float)size * 0.01f;
    // At 100 the model keeps the scale it was created with, and 1.0 is reported.
    if (size != 100) ModelSetScale(created, value);
    return Publish(new (__FILE__, __LINE__) CIComposite(created), model, scale, value);
}

HModel CompositeGetModel(HComposite composite) {
    if (!composite) FATAL("composite");
    CIComposite* object = Get(composite);
    return object->m_model ? (HModel)HandleDuplicate(object->m_model) : nullptr;
}

void CompositeSetCurrent(HComposite composite) {
    CIComposite* object = composite ? Get(composite) : nullptr;
    // The new reference first: the current composite set again must stay alive.
    if (object) object->AddRef();
    if (s_cps.controlledPlayer) s_cps.controlledPlayer->Release();
    s_cps.controlledPlayer = object;
}

// Giving up the controlled composite may destroy it; if it was the last one alive, its destructor
// clears the cache once more.
void CompositeShutdown() {
    CacheClear();
    CompositeSetCurrent(nullptr);
}

void CompositeProcessPending() {
    // Updates may queue or destroy composites: walk a copy, holding a reference on each while it runs.
    TArray<CIComposite*> pending;
    // Every reference is taken before the first Update runs, since one composite's update could
    // otherwise destroy another that is still to come in the copy.
    for (unsigned i = 0; i < s_cps.pending.Count(); ++i) {
        s_cps.pending[i]->AddRef();
        pending.Add(s_cps.pending[i]);
    }
    for (unsigned i = 0; i < pending.Count(); ++i) {
        // A composite whose Update returns false stays in the queue and is tried again at the next
        // call. The reference is released only after the unlinking, because the release may
        // destroy it.
        if (pending[i]->Update()) Unlink(&s_cps.pending, pending[i]);
        pending[i]->Release();
    }
}

void CompositeSetSlotItem(HComposite composite, unsigned slot, uint32_t item, uint32_t dye) {
    if (!composite) FATAL("composite");
    Get(composite)->SetSlotItem(slot, item, dye);
}

void CompositeSetItem(HComposite composite, uint32_t id, uint32_t dye, uint32_t tint) {
    if (!id) FATAL("id");
    CICompositePlayer* player = Player(composite);
    // A nonzero tint is what marks the dye as custom. Without a player the call does nothing.
    if (player) player->SetItem(id, dye, tint ? SLOT_FLAG_CUSTOM_DYE : 0, tint);
}

uint32_t CompositeGetSlotItem(HComposite composite, unsigned slot) {
    if (!composite) FATAL("composite");
    CheckSlot(slot);
    return Get(composite)->m_slotItemId[slot];
}

HModel CompositeGetSlotModel(HComposite composite, unsigned slot, bool second) {
    if (!composite) FATAL("composite");
    CheckSlot(slot);
    return Get(composite)->GetSlotModel(slot, second);
}

uint32_t CompositeGetSlotClassFlags(HComposite composite, unsigned slot) {
    if (!composite) FATAL("composite");
    CheckSlot(slot);
    return Get(composite)->GetItemClassFlags(slot);
}

void CompositeReloadItems(HComposite composite) {
    if (CICompositePlayer* player = Player(composite)) player->ReloadItems();
}

// Each composite holds its own copy of the item's data per slot, so a changed record has to be
// copied into every slot of every live composite that shows the item, and the slot dyed again.
void CompositeRefreshItem(unsigned itemId) {
    // Id 0 is an empty slot; the item table may still hold a record of it from the server.
    if (!itemId) return;
    const ItemCliData* item = ItemCliValidate(itemId) ? ItemCliGetData(itemId) : nullptr;
    if (!item) return;
    for (unsigned i = 0; i < s_cps.live.Count(); ++i) {
        CIComposite* composite = s_cps.live[i];
        for (unsigned slot = 0; slot < COMPOSITE_SLOTS; ++slot) {
            if (composite->m_slotItemId[slot] != itemId) continue;
            ItemCliData& data = composite->m_slotItemData[slot];
            data = *item;
            // The copy above has just overwritten the override's model file and flags, so they are
            // put back. A dressed slot then takes its colour from the costume: slot 4 from slot 8,
            // and slots 2, 3, 5 and 6 from slot 7.
            if (composite->m_slotOverride[slot]) {
                data.modelFileId = composite->m_slotOverride[slot];
                data.flags |= SLOT_FLAG_COSTUME;
                if (slot == 4 || slot == 2 || slot == 3 || slot == 5 || slot == 6) {
                    const ItemCliData& costume = composite->m_slotItemData[slot == 4 ? 8 : 7];
                    data.dye = costume.dye;
                    data.dyeTint = costume.dyeTint;
                } else if (slot == 7 || slot == 8) {
                    // The slots a costume body (slot 7) or hat (slot 8) dresses.
                    static constexpr unsigned body[] = {5, 3, 6, 2}, hat[] = {4};
                    const unsigned* dressedSlots = slot == 7 ? body : hat;
                    const unsigned dressedCount = slot == 7 ? 4 : 1;
                    for (unsigned d = 0; d < dressedCount; ++d) {
                        const unsigned dressed = dressedSlots[d];
                        // The reverse direction: when the costume item itself changed, its new dye
                        // is passed on to the slots it dresses. Each is dyed again here, because
                        // the outer loop does so only for slots that hold this item.
                        composite->m_slotItemData[dressed].dye = data.dye;
                        composite->m_slotItemData[dressed].dyeTint = data.dyeTint;
                        composite->RedyeSlot(dressed);
                    }
                }
            }
            composite->RedyeSlot(slot);
        }
    }
}

bool CompositeSetAppearance(HComposite composite, uint32_t appearance, float* scale) {
    CIComposite* object = GetOrCurrent(composite);
    if (!object) FATAL("composite || s_controlledPlayer");
    CICompositePlayer* player = object->AsPlayer();
    // A creature answers false like a player that needs a new composite, and the scale is left
    // unwritten.
    if (!player) return false;
    return player->SetAppearance(appearance, scale);
}

void CompositeSetPartVisibility(HComposite composite, uint32_t setBase, uint32_t clearBase, uint32_t setItem,
                                uint32_t clearItem) {
    if (!composite) FATAL("composite");
    if (CICompositePlayer* player = Get(composite)->AsPlayer())
        player->SetPartVisibility(setBase, clearBase, setItem, clearItem);
}

void CompositeSetCape(HComposite composite, const GuildCape* cape, uint32_t teamColor) {
    if (!composite) FATAL("composite");
    if (CICompositePlayer* player = Get(composite)->AsPlayer()) player->SetCape(teamColor, cape);
}

void CompositeSetTeamColor(HComposite composite, uint32_t teamColor) {
    // Colour 0 means no team colour to CompositeSetCape, so it is refused here.
    if (!teamColor) FATAL("teamColorId");
    CompositeSetCape(composite, nullptr, teamColor);
}

void CompositeInvalidate(HComposite composite) {
    if (!composite) FATAL("composite");
    CICompositePlayer* player = Get(composite)->AsPlayer();
    if (!player) return;
    // Emptying base component 7 and setting bit 7 (0x80) in both change masks makes the next
    // Update treat its geometry and textures as changed; nothing is rebuilt until
    // CompositeProcessPending runs.
    player->m_componentBase[7].Reset();
    player->m_geometryChanged |= 1u << 7;
    player->m_texturesChanged |= 1u << 7;
    player->QueueUpdate();
}

bool CompositeGetSummary(HComposite composite, CompositeSummary* summary) {
    if (!summary) FATAL("summary");
    // Cleared before the composite is looked up, so a false answer leaves zeros; GetSummary also
    // counts up from this zero. A creature answers true with an empty summary.
    MemZero(summary, sizeof *summary);
    CIComposite* object = GetOrCurrent(composite);
    if (!object) return false;
    if (CICompositePlayer* player = object->AsPlayer()) player->GetSummary(summary);
    return true;
}

// Entries are packed, not tied to a slot: if only slots 4 and 6 hold composite items, they become
// entries 0 and 1 and the count is 2. With one entry at most per summary slot, the arrays cannot
// overflow.
void CICompositePlayer::GetSummary(CompositeSummary* summary) const {
    summary->appearance = m_appearance;
    for (unsigned slot : SUMMARY_SLOTS) {
        const ItemCliData& data = m_slotItemData[slot];
        if (!data.modelFileId || !(data.flags & ITEM_FLAG_COMPOSITE)) continue;
        unsigned i = summary->count++;
        summary->ids[i] = data.modelFileId;
        summary->dyes[i] = data.dye;
        // A custom dye without a tint byte reports 43, so a tint of 0 in the summary means that
        // the dye is not custom.
        if (data.flags & SLOT_FLAG_CUSTOM_DYE) summary->tints[i] = data.dyeTint ? data.dyeTint : DEFAULT_TINT;
    }
}

void CompositeSetCharClient(ICompositeCharClient* client) {
    s_charClient.Set(client);
}

uint32_t ICps::AgentAppearance(uint32_t agent) {
    return s_charClient->AgentGetAppearance(agent);
}

uint32_t ICps::AgentClassFlags(uint32_t agent) {
    return s_charClient->AgentGetClassFlags(agent);
}

bool ICps::ClassFiles(uint32_t monsterClass, uint32_t* modelFile, uint32_t* skinFile) {
    *modelFile = *skinFile = 0;
    return s_charClient->ClassGetFiles(monsterClass, modelFile, skinFile);
}

// The client writes each id straight into ids[count], so the array needs room for an eighth that
// is never used: eight ids give a logged message and a count of 7, while seven are returned whole
// if the enumeration ends there.
unsigned ICps::ReadAgentGeometry(uint32_t agent, uint32_t ids[AGENT_GEOMETRY_IDS]) {
    unsigned count = 0, iterator = 0;
    while (s_charClient->AgentEnumCompositeData(agent, &iterator, &ids[count])) {
        if (++count == AGENT_GEOMETRY_IDS) {
            LogMsgA(LOG_TYPE_PERF,
                    "CharCliCharacterEnumCompositeData() returned more than %u composite ids and the model geometry "
                    "was truncated.",
                    AGENT_GEOMETRY_IDS - 1);
            return AGENT_GEOMETRY_IDS - 1;
        }
    }
    return count;
}

void CompositeApplyAgentGeometry(HComposite composite, uint32_t agent) {
    if (!composite) FATAL("composite");
    if (!agent) FATAL("agentId");
    CIComposite* object = Get(composite);
    if (!(AgentClassFlags(agent) & CLASS_FLAG_COMPOSITE_GEOMETRY) || !object->m_model) return;
    uint32_t ids[AGENT_GEOMETRY_IDS];
    // An agent without ids keeps the geometry its model already has.
    if (unsigned count = ReadAgentGeometry(agent, ids)) ModelSetGeometryIds(object->m_model, count, ids, nullptr);
}

HModel CompositeCreateItemModel(uint32_t item, const Vec3& position) {
    if (!item) FATAL("itemId");
    return CICompositePlayer::CreateItemModel(CurrentPlayer(), item, position);
}

uint32_t CompositeGetItemGeometry(uint32_t id) {
    return CICompositePlayer::GetCompositeGeometry(id, CurrentPlayer());
}

HGrTexture CompositeCreateCapeTexture(unsigned resolution) {
    // The texture must be modifiable because CompositeBlitCape composes into it afterwards.
    return CreateBlitTexture(BLIT_CAPE, resolution, GR_TEXTURE_ENABLE_MODIFICATION);
}

void CompositeBlitCape(HGrTexture texture, unsigned resolution, const GuildCape* cape, uint32_t teamColor) {
    BlitCapeTexture(texture, resolution, teamColor, cape);
}

namespace {
constexpr uint32_t UI_TEXTURE_FLAGS =
    GR_TEXTURE_NO_LOD_SKIP | GR_TEXTURE_NO_MIP_LEVELS | GR_TEXTURE_ENABLE_MODIFICATION;
constexpr uint32_t UI_FALLBACK_FILE = 54560, UI_FALLBACK_MASK_FILE = 54561;
constexpr unsigned UI_TEXTURE_SIZE = 64;
constexpr unsigned COPY_PLAIN = 0, COPY_OVER = 3, COPY_ALPHA = 4;

HGrTexture LoadFile(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureLoad(path, flags);
}

// The interface picture of a model file, or of a composite's geometry for the controlled player's sex, dyed
// through its mask.
HGrTexture LoadUiTexture(uint32_t id, uint32_t itemFlags, uint32_t dye, uint32_t tint) {
    // With ITEM_FLAG_COMPOSITE the id is a catalogue id that has to be turned into a geometry
    // file; otherwise it is the file id itself.
    const uint32_t fileId =
        itemFlags & ITEM_FLAG_COMPOSITE ? CICompositePlayer::GetCompositeGeometry(id, CurrentPlayer()) : id;
    // Also reached with a plain file id of 0, which CompositeLoadItemUiTexture uses for an unknown
    // item. The result is a solid white texture.
    if (!fileId) {
        LogMsgA(LOG_TYPE_ERROR, "LoadUiTexture(): Composite %u does not have geometry.", id);
        const uint32_t white = 0xFFFFFFFF;
        return GrTextureCreateSolid(&white);
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HGrTexture texture, mask;
    LoadUiTextureFile(path, &texture, UI_TEXTURE_FLAGS, &mask, GR_TEXTURE_BLIT_SOURCE);
    if (!texture) {
        // A mask alone (a picture stream that does not load) is as good as none.
        HandleCloseSafe(mask);
        LogMsgA(LOG_TYPE_ERROR, "LoadUiTexture(): Model (fileId = 0x%x) missing ui texture.", fileId);
        texture = LoadFile(UI_FALLBACK_FILE, UI_TEXTURE_FLAGS);
        mask = LoadFile(UI_FALLBACK_MASK_FILE, GR_TEXTURE_BLIT_SOURCE);
        // Without the fallback picture there is nothing to dye, so its mask is closed and the
        // function returns null.
        if (!texture) {
            HandleCloseSafe(mask);
            mask = nullptr;
        }
    }
    if (!mask) return texture;
    // In the default colour the loaded picture is returned as it is, and only the mask has to be
    // closed.
    if (!ConstItemColorIsDefault(dye, itemFlags)) {
        float values[5];
        ConstItemColorGetTint(dye, itemFlags, tint, values);
        HGrTexture composed =
            GrTextureCreateEmpty(GR_FORMAT_DXT3, {UI_TEXTURE_SIZE, UI_TEXTURE_SIZE}, 0, UI_TEXTURE_FLAGS);
        GrTextureCopy(composed, {0, 0}, texture, COPY_PLAIN);
        // The dyed copy is taken after the conversion, not from the file's picture: the mask's alpha goes only
        // into a few block formats, and a file may hold its picture in any format.
        HGrTexture dyed = GrTextureDuplicate(composed);
        GrTextureAdjustColor(dyed, values[0], values[1], values[2], values[3], values[4]);
        // The mask's alpha replaces that of the dyed copy, so laying the copy over the undyed
        // picture changes the colour only as far as the mask allows.
        GrTextureCopy(dyed, {0, 0}, mask, COPY_ALPHA);
        GrTextureCopy(composed, {0, 0}, dyed, COPY_OVER);
        HandleClose(dyed);
        // The composed picture takes the place of the loaded one, whose handle would otherwise
        // leak.
        HandleClose(texture);
        texture = composed;
    }
    HandleClose(mask);
    return texture;
}
} // namespace

HGrTexture CompositeLoadUiTexture(uint32_t fileId) {
    if (!fileId) FATAL("fileId");
    return LoadUiTexture(fileId, ITEM_FLAG_DYE_PACKED, 0, 0);
}

HGrTexture CompositeLoadFileUiTexture(uint32_t id, uint32_t itemFlags) {
    // Id 0 is refused only as a composite id; as a file id it goes on and yields the white square.
    if (!id && itemFlags & ITEM_FLAG_COMPOSITE) FATAL("fileId || !(itemFlags & ITEM_FLAG_COMPOSITE)");
    return LoadUiTexture(id, itemFlags | ITEM_FLAG_DYE_PACKED, 0, 0);
}

HGrTexture CompositeLoadDyedUiTexture(uint32_t id, uint32_t itemFlags, uint32_t dye, uint32_t tint) {
    if (!id && itemFlags & ITEM_FLAG_COMPOSITE) FATAL("fileId || !(itemFlags & ITEM_FLAG_COMPOSITE)");
    return LoadUiTexture(id, itemFlags | ITEM_FLAG_DYE_PACKED, dye, tint);
}

HGrTexture CompositeLoadItemUiTexture(uint32_t item) {
    if (!item) FATAL("itemId");
    // An item the table does not know (a stale id) shows the white square, logged.
    const ItemCliData* data = ItemCliValidate(item) ? ItemCliGetData(item) : nullptr;
    if (!data) return LoadUiTexture(0, 0, 0, 0);
    // The record's flags are passed unchanged, whereas the calls above add ITEM_FLAG_DYE_PACKED to
    // theirs.
    return LoadUiTexture(data->modelFileId, data->flags, data->dye, data->dyeTint);
}

#ifdef VANDREL_TEST_HOOKS
void CompositeSetModelSourceForTest(CompositeModelProc proc) {
    // Affects only composites created from now on; null goes back to building models from content.
    s_cps.modelSource = proc;
}
#endif
