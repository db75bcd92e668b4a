/*
 * Shows items lying on the ground: the model, marker and name plate of each, how the mouse hits
 * it, and how it appears and is picked up. A new view builds its model from the client's item data
 * and shows itself at once, unless its agent was announced beforehand; then it waits for
 * AvItemAppearFromGadget. A pickup runs in two steps: AvItemStartPickup pairs item and picker in a
 * shared list and freezes the view, and AvItemPickupDone removes it. In between, AvItemRemove
 * leaves the view alone.
 */
#include <cmath>

#include "AgentView/AvChar.h"
#include "AgentView/AvObject.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Composite/Composite.h"
#include "Const/ConstItem.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Item/Cli/ItemCli.h"

namespace IAgentView {

enum : uint32_t {
    ITEM_VIEW_SHOWN = 0x8000,
    ITEM_VIEW_PICKING_UP = 0x10000,
};
// Item record flags.
enum : uint32_t {
    ITEM_FLAG_NO_NEAR_MARKER = 0x8,
    ITEM_FLAG_NO_MARKER_MODEL = 0x2000,
};
constexpr uint32_t SEQ_ITEM_REST = 0x303E5306;
constexpr uint32_t POINT_ITEM_SPAWN = 0x8EBF;
constexpr uint32_t TRIGGER_ITEM_SPAWNED = 20;
constexpr uint32_t ITEM_MARKER_FILE = 0x1F410;
constexpr uint32_t ITEM_SPAWN_FILE = 0x1F411;
constexpr uint32_t FILTER_OWN_ITEMS = 0x1000000;
constexpr uint32_t ITEM_NAME_COLOR_OTHER = 0xFF808080;
// Multiplies the view's own radius, so an item is easier to hit than its size suggests.
constexpr float ITEM_PICK_RADIUS = 1.5f;
constexpr float ITEM_PICK_HEIGHT_MIN = 25;
// Only these are drawn while a cinematic runs.
constexpr unsigned ITEM_TYPE_CINEMATIC_A = 6;
constexpr unsigned ITEM_TYPE_CINEMATIC_B = 21;
constexpr unsigned ITEM_TEXT_ALL = 0xFF;
constexpr unsigned ITEM_TEXT_OTHERS = 0xFE;
constexpr TextStringId TEXT_LINE_BREAK = 2;
constexpr TextStringId TEXT_RESERVED_FOR = 2502; // its coded parameter: the owner's name
constexpr unsigned PARAM_CODED = 10;

class CItemView final : public CAgentView {
public:
    CItemView(AgentId agent, ItemId item);
    ~CItemView() override;

    void GetRingStyle(bool target, RingStyle* style) override { AvGadgetRingStyle(target, style); }
    void GetMarkerInfo(MarkerRecord* marker, MarkerRecord* highlight) override;
    void Update(float elapsed) override;
    bool IntersectRay(const Vec3& origin, const Vec3& direction, float* distance) override;
    bool AppendModels(bool outside, float elapsed, TArray<HGrModel>* models) override;
    uint32_t MatchFilter(uint32_t mask, float* penalty) override;
    void OnTrigger(CTrigger* trigger) override;

    void BuildModel();
    void Show();
    void RefreshMarkerFlag();
    const CodedString* DetailText() const;
    // Reserved for another agent than the camera's.
    bool ReservedForOther() const { return m_owner && m_owner != s_av->manager.cameraAgent; }
    unsigned ItemType() const { return ItemCliValidate(m_item) ? ItemCliGetData(m_item)->type : ITEM_TYPES; }
    uint32_t ItemFlags() const { return ItemCliValidate(m_item) ? ItemCliGetData(m_item)->flags : 0; }

    // 0 means the item is reserved for nobody. GetMarkerInfo resets it once the agent is no longer
    // valid.
    AgentId m_owner = 0;
    ItemId m_item;
    // Set only while the spawn effect plays; AppendModels then draws it in place of m_model.
    HModel m_spawnEffect = nullptr;
    HModel m_marker = nullptr;
};

static CItemView* Item(CAgentView* view) {
    ASSERT(view && view->m_type == AV_TYPE_ITEM);
    return static_cast<CItemView*>(view);
}

static HModel CreateFixed(uint32_t fileId, const Vec3& position) {
    char16_t name[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, name);
    return ModelCreate(name, position, 2, nullptr);
}

// An announcement is used up by the one view it matches. Without a match the item is shown
// straight away, with its marker and drop sound.
CItemView::CItemView(AgentId agent, ItemId item) : CAgentView(agent, AV_TYPE_ITEM), m_item(item) {
    BuildModel();
    TArray<AgentId>& announced = s_av->objects.announcedItems;
    for (unsigned i = 0; i < announced.Count(); ++i) {
        if (announced[i] != agent) continue;
        announced.DeleteOrdered(i);
        return; // its producer reveals it
    }
    Show();
}

CItemView::~CItemView() {
    TArray<ItemPickup>& pickups = s_av->objects.pickups;
    // Pairs must not outlive the view they name. Walking down keeps the indices still to visit in
    // range while entries are deleted.
    for (unsigned i = pickups.Count(); i--;)
        if (pickups[i].item == m_agent) pickups.DeleteUnordered(i);
    HandleCloseSafe(m_marker);
    HandleCloseSafe(m_spawnEffect);
}

// For an unknown item or a file that gives no model, the view stays without one. The code that
// uses m_model later therefore tests it first.
void CItemView::BuildModel() {
    if (!ItemCliValidate(m_item)) {
        AvLogf(LOG_TYPE_ERROR, "Item view %u: item %u is unknown", m_agent, m_item);
        return;
    }
    const ItemCliData* data = ItemCliGetData(m_item);
    HModel model;
    if (data->flags & ITEM_FLAG_COMPOSITE) {
        model = CompositeCreateItemModel(m_item, m_position);
    } else {
        model = CreateFixed(data->modelFileId, m_position);
        // Only a plain model is tinted here; a composite one gets no colour adjustment in this
        // method. The fetched texture handle is closed again after the change.
        if (model && !ConstItemColorIsDefault(data->dye, data->flags)) {
            HGrTexture blit = nullptr;
            ModelGetTexture(model, 1, &blit, nullptr);
            if (blit) {
                float tint[5];
                ConstItemColorGetTint(data->dye, data->flags, 0, tint);
                GrTextureAdjustColor(blit, tint[0], tint[1], tint[2], tint[3], tint[4]);
                HandleClose(blit);
            }
        }
    }
    if (!model) return;
    SetModel(model);
    // Drops the local handle. The lines below go on through m_model, which SetModel has filled in.
    HandleClose(model);
    ModelSetSequence(m_model, SEQ_ITEM_REST, 3);
    ModelSetPositionForward(m_model, m_position, m_forward);
}

// Can run more than once: an existing marker is kept, but the drop sound plays on each call. An
// unknown item has flags 0 and so still gets a marker.
void CItemView::Show() {
    m_flags |= ITEM_VIEW_SHOWN;
    if (!m_marker && !(ItemFlags() & ITEM_FLAG_NO_MARKER_MODEL)) m_marker = CreateFixed(ITEM_MARKER_FILE, m_position);
    AvSoundPlayRecord(AvSoundItemDrop(ItemType()), m_position, false);
    RefreshMarkerFlag();
}

// Must run again whenever the owner, the camera's agent or the item's flags change, since the
// result is stored in the view flags and not worked out on reading.
void CItemView::RefreshMarkerFlag() {
    SetViewFlags(AV_FLAG_NO_NEAR_MARKER, (ItemFlags() & ITEM_FLAG_NO_NEAR_MARKER) || ReservedForOther());
}

// Both records are blanked before the first return, so a caller never reads old text. The name is
// grey for an item reserved for another agent and has colour 0 otherwise.
void CItemView::GetMarkerInfo(MarkerRecord* marker, MarkerRecord* highlight) {
    *marker = {};
    if (highlight) *highlight = {};
    if (!ItemCliValidate(m_item)) return;
    if (m_owner && !AgentIsValid(m_owner)) m_owner = 0;
    // Names come with the item's detail: until it arrives the item has no plate.
    if (!ItemCliHasDetail(m_item)) return;
    const bool other = ReservedForOther();
    const uint32_t color = other ? ITEM_NAME_COLOR_OTHER : 0;
    *marker = {ItemCliGetName({m_item, other ? ITEM_TEXT_OTHERS : ITEM_TEXT_ALL, 0}), 1, color, color, 0};
    if (highlight) highlight->text = DetailText();
}

// The item's detail, then the character it is reserved for.
const CodedString* CItemView::DetailText() const {
    const CodedString* detail = ItemCliGetDescription(m_item, 0, ITEM_TEXT_ALL);
    // The name is used only if the owner has a character view. With no usable name the detail
    // stands alone, with no detail the reservation line stands alone, and with both a line break
    // joins them.
    const CodedString* name = m_owner && CharViewFind(m_owner) ? AvCharCliAgentGetName(m_owner) : nullptr;
    if (name && !TextValidateCoded(name)) name = nullptr; // the server's, unchecked
    if (!name) return detail;
    if (!detail) return TextEncode(TEXT_RESERVED_FOR, PARAM_CODED, name, 0u);
    return TextConcat(TextConcatId(detail, TEXT_LINE_BREAK), TEXT_RESERVED_FOR, PARAM_CODED, name, 0u);
}

// The base update is skipped during a pickup, so the view stays as it was until AvItemPickupDone
// removes it.
void CItemView::Update(float elapsed) {
    if (!(m_flags & ITEM_VIEW_PICKING_UP)) CAgentView::Update(elapsed);
}

bool CItemView::IntersectRay(const Vec3& origin, const Vec3& direction, float* distance) {
    if (!m_opacity) return false;
    // Flat items get a minimum height. With m_size[1] = {20, 10} the cylinder has radius 30 and
    // height 25, and reaches from m_position.z - 25 to m_position.z, as up is towards smaller z.
    const float height = std::fmax(m_size[1][1], ITEM_PICK_HEIGHT_MIN);
    return AvRayCylinder(m_position.x, m_position.y, ITEM_PICK_RADIUS * m_size[1][0], m_position.z - height,
                         m_position.z, origin, direction, distance);
}

// Draws nothing outside the visible area, and in a cinematic only two item types. UpdateFade must
// come before the opacity test, which would otherwise judge the previous frame's value.
bool CItemView::AppendModels(bool outside, float, TArray<HGrModel>* models) {
    if (outside) return false;
    if (ManagerTestFlags(AV_MANAGER_CINEMATIC)) {
        const unsigned type = ItemType();
        if (type != ITEM_TYPE_CINEMATIC_A && type != ITEM_TYPE_CINEMATIC_B) return false;
    }
    UpdateFade();
    if (!(m_flags & ITEM_VIEW_SHOWN) || !m_opacity) return false;
    if (HModel shown = m_spawnEffect ? m_spawnEffect : m_model) AvModelAppend(shown, models);
    if (m_marker) AvModelAppend(m_marker, models);
    m_flags |= AV_FLAG_MODEL_READY;
    return true;
}

// Returns just the item bit of the mask, or 0 for no match. With FILTER_OWN_ITEMS set, unreserved
// items and those of the camera's agent pass, and so does an item whose owner is no longer valid.
uint32_t CItemView::MatchFilter(uint32_t mask, float* penalty) {
    *penalty = 0;
    if (!(mask & AV_TYPE_ITEM) || (m_flags & ITEM_VIEW_PICKING_UP)) return 0;
    if ((mask & FILTER_OWN_ITEMS) && m_owner && AgentIsValid(m_owner) && ReservedForOther()) return 0;
    return mask & AV_TYPE_ITEM;
}

// Ends the effect started by AvItemAppearFromGadget. The model is unlinked before the effect's
// handle is closed, and clearing the pointer makes AppendModels draw the item itself again.
void CItemView::OnTrigger(CTrigger* trigger) {
    if (trigger->m_type != TRIGGER_ITEM_SPAWNED || !m_spawnEffect) return;
    if (m_model) ModelUnlink(m_spawnEffect, POINT_ITEM_SPAWN, m_model);
    HandleClose(m_spawnEffect);
    m_spawnEffect = nullptr;
    Show();
}

CAgentView* AvItemCreate(AgentId agent, uint32_t item) {
    if (!s_av) return nullptr; // the views are stopped: items on the ground go unseen
    return new CItemView(agent, item);
}

// Has to be called before the item's view is created, because only the constructor looks at this
// list.
void AvItemAnnounce(AgentId item) {
    s_av->objects.announcedItems.Add(item);
}

// A view not yet shown needs no marker refresh, as Show does it later with the new owner.
void AvItemSetOwner(CAgentView* view, AgentId owner) {
    CItemView* item = Item(view);
    if (item->m_owner == owner) return;
    item->m_owner = owner;
    AvSelectRefresh(item->m_agent);
    if (item->m_flags & ITEM_VIEW_SHOWN) item->RefreshMarkerFlag();
}

// Accepts null and views of other types and ignores them, unlike Item(), which asserts.
void AvItemRefreshOwner(CAgentView* view) {
    CItemView* item = dynamic_cast<CItemView*>(view);
    if (item && (item->m_flags & ITEM_VIEW_SHOWN)) item->RefreshMarkerFlag();
}

uint32_t AvItemGetId(CAgentView* view) {
    return Item(view)->m_item;
}

// If the new data gives no model the view is left without one, since the old model is released
// first.
void AvItemRebuild(CAgentView* view) {
    CItemView* item = Item(view);
    if (item->m_model) item->ReleaseModel();
    item->BuildModel();
}

void AvItemAppearFromGadget(CAgentView* view, bool withEffect) {
    CItemView* item = Item(view);
    // Set before the effect starts, because AppendModels draws nothing, not even the effect,
    // without it. The marker and sound still wait for Show.
    item->m_flags |= ITEM_VIEW_SHOWN;
    if (withEffect && item->m_model && !item->m_spawnEffect) {
        HModel effect = CreateFixed(ITEM_SPAWN_FILE, item->m_position);
        const float length = effect ? AvSeqDuration(effect, 0) : 0;
        // The trigger that ends the effect fires after this length. A zero or endless one could
        // not time it, so the item is then shown at once.
        if (effect && length > 0 && std::isfinite(length)) {
            item->m_spawnEffect = effect;
            ModelLink(effect, POINT_ITEM_SPAWN, item->m_model, 0);
            AvTriggerCreateForAgent(TRIGGER_ITEM_SPAWNED, length, 0, 0, item->m_agent);
            return;
        }
        HandleCloseSafe(effect);
    }
    item->Show();
}

void AvItemStartPickup(CAgentView* view, AgentId picker) {
    s_av->objects.pickups.Add({view->m_agent, picker});
    view->m_flags |= ITEM_VIEW_PICKING_UP;
}

void AvItemPickupDone(AgentId picker) {
    TArray<ItemPickup>& pickups = s_av->objects.pickups;
    // Removing a view takes its other pairs out too: the index is checked again each time.
    for (unsigned i = pickups.Count(); i--;) {
        // With three pairs, i = 2 deletes one and the view's destructor may delete another,
        // leaving one. The next i = 1 is then past the end and is skipped, and i = 0 is still
        // checked.
        if (i >= pickups.Count() || pickups[i].picker != picker) continue;
        const AgentId agent = pickups[i].item;
        // The pair goes before the view does, because ManagerRemoveView runs the destructor, which
        // edits this same list.
        pickups.DeleteUnordered(i);
        CAgentView* view = ManagerFindItem(agent);
        if (!view) continue;
        CItemView* item = Item(view);
        // Only a pickup by the camera's agent makes a sound and tells the interface. This happens
        // before the removal, as it reads the item that ManagerRemoveView deletes.
        if (picker == s_av->manager.cameraAgent) {
            AvSoundPlayRecord(AvSoundItemPickup(item->ItemType()), item->m_position, true);
            const uint32_t record[1] = {item->m_item};
            FrameBroadcastMsg(UI_MSG_ITEM_PICKED_UP, record, nullptr);
        }
        item->m_flags &= ~ITEM_VIEW_PICKING_UP;
        ManagerRemoveView(item);
    }
}

// During a pickup the request is dropped, not queued: AvItemPickupDone does the removal.
void AvItemRemove(CAgentView* view) {
    if (!(view->m_flags & ITEM_VIEW_PICKING_UP)) ManagerRemoveView(view);
}

// Both lists hold plain ids, so freeing them closes no handle and deletes no view.
void AvItemShutdown() {
    s_av->objects.announcedItems.Free();
    s_av->objects.pickups.Free();
}

} // namespace IAgentView
