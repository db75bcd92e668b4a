// The composite objects, their parts and the texture work, shared by the module's files.
#pragma once
#include "Base/Rtl/Array.h"
#include "Composite/Composite.h"
#include "Composite/Data/CpsData.h"
#include "Const/ConstColor.h"
#include "Const/ConstItem.h"
#include "Engine/Gr/GrTexture.h"
#include "Item/Cli/ItemCli.h"

namespace ICps {

constexpr uint32_t COMPOSITE_KEY = HandleKey("comp");
constexpr uint32_t SLOT_FLAG_CUSTOM_DYE = 0x20000000;
constexpr uint32_t SLOT_FLAG_COSTUME = 0x20000006; // composite item, custom dye
constexpr unsigned LINKS = 4;
constexpr uint8_t NO_SLOT = COMPOSITE_SLOTS;
constexpr unsigned NO_PROFESSION = 11; // no costume applies
constexpr unsigned BLIT_SKIN = 0, BLIT_ARMOR = 1, BLIT_CAPE = 2;
constexpr unsigned RESOLUTIONS = 2;
constexpr unsigned SCALE_R[RESOLUTIONS] = {1, 2}; // the divisor of sizes and coordinates per texture resolution

// The record of a composite id, or null (logged once) when the catalogue has none: ids come from the server.
const CpsDataItem* Record(unsigned id);

class CICompositePlayer;

class CIComposite : public HandleObject {
public:
    explicit CIComposite(HModel model); // takes the model's reference
    ~CIComposite() override;

    virtual uint32_t GetItemClassFlags(unsigned slot);
    virtual void ApplySlot(unsigned slot);
    virtual void RedyeSlot(unsigned slot);
    virtual void RemoveItem(unsigned slot);
    // Runs the recorded changes; false while textures still wait for their files.
    virtual bool Update();
    virtual bool IsLinkReady(HModel) { return true; }
    virtual unsigned GetProfession() { return NO_PROFESSION; }
    virtual CICompositePlayer* AsPlayer() { return nullptr; }

    void SetSlotItem(unsigned slot, ItemId item, uint32_t dye);
    // The link of the slot's item type (-1: links 0 and 1); false for a type shown without a link.
    bool GetSlotLink(unsigned slot, int* link) const;
    HModel GetSlotModel(unsigned slot, bool second) const; // a new handle or null
    void SetLinkSlot(int link, unsigned slot);
    void QueueUpdate();
    void RefreshCostume(unsigned slot);

    HModel m_model;
    uint32_t m_linkInvalid = 0;
    HModel m_linkModels[LINKS] = {};
    uint8_t m_linkSlot[LINKS] = {NO_SLOT, NO_SLOT, NO_SLOT, NO_SLOT};
    ItemCliData m_slotItemData[COMPOSITE_SLOTS] = {};
    ItemId m_slotItemId[COMPOSITE_SLOTS] = {};
    uint32_t m_slotOverride[COMPOSITE_SLOTS] = {};
};

CIComposite* Get(HComposite composite); // asserts that it resolves
// The controlled player's composite for a null handle; null when there is none either.
CIComposite* GetOrCurrent(HComposite composite);
// The scale of an item model linked to a main model of this default scale and height (scale included).
float LinkScale(float defaultScale, float mainHeight);

// A colour change of a component's layer: brightness, contrast, hue angle, saturation, value.
struct CCompositeTint {
    float values[5];
    void Apply(HGrTexture texture) const;
};

// One catalogued part of a player: its geometry, colour layers and masks, and their tints.
enum : uint32_t {
    COMPONENT_TINT_BLIT_1 = 0x1, // the blit-1 layer goes through tint 1 and its mask
    COMPONENT_TINT_BLIT_0 = 0x2,
    COMPONENT_REDUCED = 0x8,
    COMPONENT_OVERLAY = 0x10,
    COMPONENT_WAITING_SHIFT = 5, // bits 5-8: texture k is a placeholder
    COMPONENT_WAITING = 0xf << COMPONENT_WAITING_SHIFT,
    COMPONENT_HAS_TINT_1 = 0x200,
    COMPONENT_HAS_TINT_0 = 0x400,
};
class CCompositeComponent {
public:
    CCompositeComponent() = default;
    CCompositeComponent(const CCompositeComponent&) = delete;
    CCompositeComponent& operator=(const CCompositeComponent&) = delete;
    ~CCompositeComponent() { Reset(); }

    void Set(unsigned id, unsigned sex, unsigned resolution, bool* waiting);
    void Reset();
    uint32_t GetGeometry(bool* overlay) const;
    void UpgradeTextures(bool* waiting);
    void Blit(HModel model, unsigned profession, unsigned sex, unsigned component, unsigned resolution) const;
    void SetTint1(const ConstColorPacked& color);
    void SetTint0(const ConstColorPacked& color);
    void SetTintDye(const float tint[5]);

    uint32_t m_flags = 0;
    uint32_t m_variant = 0;
    uint32_t m_id = 0;
    uint32_t m_geometry = 0;
    HGrTexture m_texture[4] = {};
    CCompositeTint m_tint1 = {};
    CCompositeTint m_tint0 = {};
};

class CICompositePlayer : public CIComposite {
public:
    // A lent model (tests' worlds without content; null for none) is shown as it is.
    CICompositePlayer(unsigned detail, unsigned resolution, uint32_t appearance, const Vec3& position,
                      const HModel* lent = nullptr);

    uint32_t GetItemClassFlags(unsigned slot) override;
    void ApplySlot(unsigned slot) override;
    void RedyeSlot(unsigned slot) override;
    void RemoveItem(unsigned slot) override;
    bool Update() override;
    bool IsLinkReady(HModel model) override;
    unsigned GetProfession() override { return m_profession; }
    CICompositePlayer* AsPlayer() override { return this; }

    void SetItem(unsigned id, uint32_t dye, uint32_t flags, unsigned tint);
    bool SetAppearance(uint32_t appearance, float* scale);
    void SetPartVisibility(uint32_t setBase, uint32_t clearBase, uint32_t setItem, uint32_t clearItem);
    void SetCape(unsigned teamColor, const GuildCape* cape);
    void ReloadItems();
    void GetSummary(CompositeSummary* summary) const;
    static uint32_t GetCompositeGeometry(unsigned id, const CICompositePlayer* composite);
    static HModel CreateItemModel(const CICompositePlayer* viewer, ItemId item, const Vec3& position);

    uint32_t m_appearance;
    CCompositeComponent m_componentBase[COMPOSITE_COMPONENTS];
    uint32_t m_classFlags[16] = {};
    uint8_t m_componentClassIndex[COMPOSITE_COMPONENTS] = {};
    CCompositeComponent m_componentItem[COMPOSITE_COMPONENTS];
    uint16_t m_geometryChanged = 0xffff;
    uint16_t m_texturesChanged = 0xffff;
    uint32_t m_waiting = 0;
    uint16_t m_baseVisible = 0xffff;
    uint16_t m_itemVisible = 0xffff;
    uint32_t m_detail;
    uint32_t m_profession = 0;
    uint32_t m_resolution;
    uint32_t m_race = 0;
    uint32_t m_sex = 0;

private:
    void BuildBase();
    void ReleaseItem(unsigned component);
    void ShowCostumeParts();
};

// Texture work.
HGrTexture CreateBlitTexture(unsigned blitId, unsigned resolution, uint32_t flags);
HModel CreateBaseModel(uint32_t geometry, unsigned resolution, const Vec3& position, uint32_t flags);
// Where one blit rectangle lands in its target and what it takes of a source laid out over the bounds.
struct CompositeBlitStep {
    ImgPos position;
    ImgRect source;
};
CompositeBlitStep BlitStep(const CompositeBlit& rect, const CompositeBlit& bounds, unsigned resolution);
void GetBlitBounds(unsigned profession, unsigned sex, unsigned blitId, unsigned component, CompositeBlit* bounds);
void BlitTexture(HModel model, HGrTexture source, unsigned profession, unsigned sex, unsigned blitId,
                 unsigned component, unsigned resolution, unsigned mode);
void TextureBlit(HModel model, HGrTexture source, unsigned profession, unsigned sex, unsigned blitId,
                 unsigned component, unsigned resolution, unsigned mode, const CCompositeTint& tint, HGrTexture mask);
unsigned CapeEmblemX(unsigned resolution); // where the emblem goes on a cape
void BlitCapeTexture(HGrTexture target, unsigned resolution, unsigned teamColor, const GuildCape* cape);
// Modes: 0 as stored, 1 the reduced companion, 2 full with a placeholder while the file is missing, 3 the full
// file less its top level.
HGrTexture CacheGetTexture(uint32_t fileId, unsigned mode, bool* placeholder);
void CacheClear();
void CacheClearSkins();
HModel CreateFileModel(uint32_t modelFile, uint32_t geometryFile, const Vec3& position);
HModel CreateAgentModel(uint32_t agent, uint32_t monsterClass, const Vec3& position);
uint32_t AgentAppearance(uint32_t agent);
uint32_t AgentClassFlags(uint32_t agent);
bool ClassFiles(uint32_t monsterClass, uint32_t* modelFile, uint32_t* skinFile); // false (zeros) when unknown
// The agent's composite ids (at most 7 used; the 8th is logged), into ids; their count.
unsigned ReadAgentGeometry(uint32_t agent, uint32_t ids[8]);

} // namespace ICps
