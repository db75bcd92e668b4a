/*
 * Keeps the items of a composite's slots and hangs linked item models on its main model.
 * SetSlotItem stores an item in its slot, merges in what a worn costume forces, and calls
 * RemoveItem, ApplySlot or RedyeSlot. In this class those only mark links in m_linkInvalid and
 * queue an update; Update later unlinks, loads, scales and tints the marked models.
 * CICompositePlayer has its own versions of these steps and falls back on the ones here for items
 * that are not composite.
 */
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Types.h"
#include "Composite/CompositeLocal.h"
#include "Const/ConstStore.h"
#include "Mission/Cli/MissionCli.h"

using namespace ICps;

namespace {
constexpr uint32_t s_actionPoint[LINKS] = {0x0932B878, 0x5F19EA9B, 0x00009A20, 0x002AE38F};
constexpr int BOTH_HANDS = -1;
constexpr unsigned TYPE_BOTH_HANDS = 32;

// Gives the link a type hangs on, which is also the index into s_actionPoint. BOTH_HANDS stands
// for links 0 and 1 together, and LINKS, one past the last index, for a type without a link.
int LinkOfType(unsigned type) {
    switch (type) {
    case 5:
    case 12:
    case 15:
    case 35: return 0;
    case 1:
    case 2:
    case 6:
    case 22:
    case 26:
    case 27:
    case 28:
    case 36:
    case 42: return 1;
    case 16: return 2;
    case 24: return 3;
    case TYPE_BOTH_HANDS: return BOTH_HANDS;
    default: return LINKS;
    }
}

// The costume composite a costume slot forces into a slot, 0 for none.
uint32_t CostumeOverride(const CIComposite& composite, unsigned slot, ItemId item, unsigned profession) {
    if (profession < 1 || profession > 10) return 0;
    if (slot == 7 || slot == 8) return item ? ItemCliGetData(item)->modelFileId : 0;
    // Costume slots 3, 1, 0 and 2 of the set dress slots 2, 3, 5 and 6.
    constexpr unsigned costumeSlot[COMPOSITE_SLOTS] = {0, 0, 3, 1, 0, 0, 2, 0, 0};
    // Reads the data stored in slot 7, so setting that slot later calls for RefreshCostume. Slot 5
    // with profession 1, for example, asks the set for costume slot 0, profession entry 0.
    if (slot == 2 || slot == 3 || slot == 5 || slot == 6) {
        if (!composite.m_slotItemId[7]) return 0;
        unsigned set = ConstCostumeFindBody(composite.m_slotItemData[7].modelFileId, 0);
        return set ? ConstCostumeGetSetSlot(set, costumeSlot[slot], profession - 1) : 0;
    }
    if (slot == 4 && composite.m_slotItemId[8]) {
        unsigned hat = ConstCostumeFindHat(composite.m_slotItemData[8].modelFileId, 0);
        return hat ? ConstCostumeGetProfessionItem(hat, profession - 1) : 0;
    }
    return 0;
}
} // namespace

float ICps::LinkScale(float defaultScale, float mainHeight) {
    if (defaultScale != 1.0f) return defaultScale;
    // Models of ordinary size keep their items as made; others scale them within bounds.
    if (mainHeight >= 48 && mainHeight < 96) return 1.0f;
    float scale = mainHeight / 72;
    return scale < 0.8f ? 0.8f : scale > 1.2f ? 1.2f : scale;
}

// An item in both hands answers with the model of link 0. The result is 0 while the link has no
// model, so it can change once Update has run.
uint32_t CIComposite::GetItemClassFlags(unsigned slot) {
    int link;
    if (!m_slotItemData[slot].modelFileId || !GetSlotLink(slot, &link)) return 0;
    HModel model = m_linkModels[link == BOTH_HANDS ? 0 : link];
    return model ? ModelGetGeometryFlags(model) : 0;
}

void CIComposite::ApplySlot(unsigned slot) {
    int link;
    if (GetSlotLink(slot, &link)) SetLinkSlot(link, slot);
}

// The stored type picks the link, so this must run before the slot's data is overwritten or
// zeroed.
void CIComposite::RemoveItem(unsigned slot) {
    int link;
    if (m_slotItemData[slot].modelFileId && GetSlotLink(slot, &link)) SetLinkSlot(link, NO_SLOT);
}

void CIComposite::RedyeSlot(unsigned slot) {
    for (unsigned link = 0; link < LINKS; ++link)
        if (m_linkSlot[link] == slot) m_linkInvalid |= 1u << link;
    QueueUpdate();
}

// Needs a filled slot, hence the model file checks before the calls. On false, *link holds LINKS
// and must not be used as an index.
bool CIComposite::GetSlotLink(unsigned slot, int* link) const {
    ASSERT(slot < COMPOSITE_SLOTS);
    ASSERT(m_slotItemData[slot].modelFileId);
    *link = LinkOfType(m_slotItemData[slot].type);
    return *link != (int)LINKS;
}

// The caller gets a handle of its own to close, or null. The second flag matters only for an item
// in both hands, where it picks link 1.
HModel CIComposite::GetSlotModel(unsigned slot, bool second) const {
    int link;
    if (!m_slotItemData[slot].modelFileId || !GetSlotLink(slot, &link)) return nullptr;
    if (link == BOTH_HANDS) link = second ? 1 : 0;
    ASSERT((unsigned)link < LINKS);
    HModel model = m_linkModels[link];
    return model ? (HModel)HandleDuplicate(model) : nullptr;
}

// Several calls before an Update cost one rebuild, as only the last slot stored for a link counts.
// NO_SLOT leaves the link empty.
void CIComposite::SetLinkSlot(int link, unsigned slot) {
    if (link == BOTH_HANDS) {
        SetLinkSlot(0, slot);
        SetLinkSlot(1, slot);
        return;
    }
    if ((unsigned)link >= LINKS) FATAL("link < (sizeof(s_actionPoint) / sizeof((s_actionPoint)[0]))");
    m_linkSlot[link] = (uint8_t)slot;
    m_linkInvalid |= 1u << link;
    QueueUpdate();
}

// Sets the dress slots again with the items they hold, so each takes on or drops the costume's
// override. The recursion ends there, as slots 2 to 6 refresh nothing.
void CIComposite::RefreshCostume(unsigned slot) {
    if (slot == 8) {
        SetSlotItem(4, m_slotItemId[4], 0);
    } else if (slot == 7) {
        for (unsigned s : {5u, 3u, 6u, 2u})
            SetSlotItem(s, m_slotItemId[s], 0);
        if (MissionCliGetFeatureInt(u"CostumeRefreshFix", 1)) SetSlotItem(4, m_slotItemId[4], 0);
    }
}

void CIComposite::SetSlotItem(unsigned slot, ItemId item, uint32_t dye) {
    if (slot >= COMPOSITE_SLOTS) FATAL("slot < arrsize(m_slotItemId)");
    // Equipment comes from the server: an item the item table does not hold shows nothing.
    const bool known = item && ItemCliValidate(item);
    if (item && !known) LogMsgA(LOG_TYPE_ERROR, "Composite: item %u of slot %u is unknown", item, slot);
    const uint32_t override = CostumeOverride(*this, slot, known ? item : 0, GetProfession());
    // Any override counts as a change, even the same file again, so a slot under a costume also
    // picks up a costume that was only dyed anew.
    const bool overrideChanged = override != m_slotOverride[slot] || override;
    m_slotOverride[slot] = override;
    if (!item && !override) {
        if (!m_slotItemId[slot] && !overrideChanged) return;
        if (m_slotItemData[slot].modelFileId) RemoveItem(slot);
        MemZero(&m_slotItemData[slot], sizeof m_slotItemData[slot]);
        m_slotItemId[slot] = 0;
    } else {
        ItemCliData data = {};
        // An unknown item leaves the data zeroed: its id is stored below, but without an override
        // no model file is applied.
        if (known) data = *ItemCliGetData(item);
        if (override) {
            data.modelFileId = override;
            data.flags |= SLOT_FLAG_COSTUME;
            if (slot == 7 || slot == 8) {
                if (dye) data.dye = (uint16_t)dye;
            } else {
                // A part under a costume is coloured like the costume in slot 7, or for slot 4
                // like the hat in slot 8; the dye argument is ignored.
                const ItemCliData& costume = m_slotItemData[slot == 4 ? 8 : 7];
                data.dye = costume.dye;
                data.dyeTint = costume.dyeTint;
            }
        } else if (dye) {
            data.flags |= SLOT_FLAG_CUSTOM_DYE;
            data.dye = (uint16_t)dye;
        }
        const ItemCliData& old = m_slotItemData[slot];
        const bool dyeChanged = (data.flags ^ old.flags) & SLOT_FLAG_CUSTOM_DYE || data.dye != old.dye;
        const bool sameItem = item == m_slotItemId[slot];
        if (sameItem && !dyeChanged && !overrideChanged) return;
        // Only the dye differs: the data goes in first because CICompositePlayer::RedyeSlot reads
        // it, and the item is neither removed nor applied again.
        if (sameItem && !overrideChanged) {
            m_slotItemData[slot] = data;
            RedyeSlot(slot);
            return;
        }
        if (m_slotItemData[slot].modelFileId) RemoveItem(slot);
        m_slotItemId[slot] = item;
        m_slotItemData[slot] = data;
        if (data.modelFileId) ApplySlot(slot);
    }
    // Comes last because the dress slots read the costume data stored above.
    if (overrideChanged) RefreshCostume(slot);
}

bool CIComposite::Update() {
    // Only tests' worlds without content have composites without models.
    if (!m_model) m_linkInvalid = 0;
    for (unsigned link = 0; link < LINKS; ++link) {
        if (!(m_linkInvalid & 1u << link)) continue;
        // Cleared first, so each way out of this round leaves the link alone until something marks
        // it again.
        m_linkInvalid &= ~(1u << link);
        if (m_linkModels[link]) {
            ModelUnlink(m_model, s_actionPoint[link], m_linkModels[link]);
            HandleClose(m_linkModels[link]);
            m_linkModels[link] = nullptr;
        }
        if (m_linkSlot[link] == NO_SLOT) continue;
        const ItemCliData& data = m_slotItemData[m_linkSlot[link]];
        char16_t path[FILE_ID_PATH_CHARS];
        if (!data.modelFileId) continue;
        FileIdToPath(data.modelFileId, path);
        // Not downloaded yet: shown once the slot is set or dyed again.
        if (!FileExistsPath(nullptr, path)) continue;
        HModel model = ModelCreate(path, {0, 0, 0}, MODEL_FLAG_NO_IMPOSTOR, nullptr);
        if (!model) FATAL("*modelPtr");
        if (!IsLinkReady(model)) {
            HandleClose(model);
            continue;
        }
        float radius, upper, lower;
        ModelGetBounds(m_model, 0, &radius, &upper, &lower);
        ModelSetScale(model, LinkScale(ModelGetDefaultScale(m_model), (upper - lower) * ModelGetScale(m_model)));
        ModelLink(m_model, s_actionPoint[link], model, 0);
        m_linkModels[link] = model;
        if (ConstItemColorIsDefault(data.dye, data.flags)) continue;
        HGrTexture texture = nullptr, mask = nullptr;
        ModelGetTexture(model, BLIT_ARMOR, &texture, &mask);
        if (!texture) {
            LogMsgA(LOG_TYPE_ERROR,
                    "Linked item specifies a custom color but uses a model file %xthat does not define an armor "
                    "texture.",
                    data.modelFileId);
            HandleCloseSafe(mask);
            continue;
        }
        float tint[5];
        ConstItemColorGetTint(data.dye, data.flags, data.dyeTint, tint);
        // With a mask the tint is worked out on a duplicate, and the model's texture changes only
        // in the last copy. Without one, work is the texture itself and is closed once, below.
        HGrTexture work = mask ? GrTextureDuplicate(texture) : texture;
        GrTextureAdjustColor(work, tint[0], tint[1], tint[2], tint[3], tint[4]);
        if (mask) {
            GrTextureCopy(work, {0, 0}, mask, 4);
            GrTextureCopy(texture, {0, 0}, work, 3);
            HandleClose(work);
            HandleClose(mask);
        }
        HandleClose(texture);
    }
    ASSERT(!m_linkInvalid);
    return true;
}
