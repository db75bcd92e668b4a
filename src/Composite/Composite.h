// Composite character models: a skeleton dressed with catalogued parts, item components and linked item models,
// its textures composed from the parts' layers. Changes are recorded and applied by CompositeProcessPending.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/Model.h"

template <typename T> class TArray;
struct GuildCape;

// Also called CompositeInitialize.
void CompositeInit(); // loads the catalogue, before the network client starts
void CompositeShutdown();
void CompositeRefreshItem(unsigned itemId); // the item's look changed

// The catalogue. Types 0 to 19 are used; 20 answers an id that names no record.
const uint16_t* CompositeDataGetList(unsigned type, unsigned row, unsigned profession, unsigned* count);
// Also called CompositeGetKind.
unsigned CompositeDataGetType(unsigned id);
// Also called CompositeIsItem.
bool CompositeDataIsItem(unsigned id);
bool CompositeDataMatches(unsigned id, unsigned profession, unsigned type);
// The choices of a catalogue list for a race (row) and profession: kinds 10 and 11 the faces of sex 1 and 0, 12 and 13
// the hair styles.
unsigned CompositeGetChoiceCount(unsigned kind, unsigned race, unsigned profession);
// Appends every content file the composites' models need (no de-duplication).
void CompositeEnumManifestFiles(unsigned idCount, const uint32_t* ids, TArray<uint32_t>* files);
// Appends every file of every live record, reduced-resolution texture companions included.
void CompositeEnumAllFiles(TArray<uint32_t>* files);

// A composite model (player or creature), closed with HandleClose. Its model handles are new references.
DECLARE_HANDLE(HComposite);
constexpr unsigned COMPOSITE_SLOTS = 9; // the equipment slots
// Detail flags: bit 0 the second skeleton list, bit 1 a high-detail model, bit 2 item models not yet loaded are
// dropped. Texture resolution 0 full or 1 half. Appearance: the packed appearance word.
HComposite CompositeCreatePlayer(unsigned detail, unsigned resolution, uint32_t appearance, const Vec3& position,
                                 HModel* model, float* scale);
// A creature from a model file and an optional composite geometry file; its scale is 1.
HComposite CompositeCreateMonster(uint32_t modelFile, uint32_t geometryFile, const Vec3& position, HModel* model,
                                  float* scale);
// A creature of a class, sized by the top byte of the agent's appearance value.
HComposite CompositeCreateMonsterAgent(uint32_t agent, uint32_t monsterClass, const Vec3& position, HModel* model,
                                       float* scale);
HModel CompositeGetModel(HComposite composite);
void CompositeSetCurrent(HComposite composite); // or null
// Runs the outstanding work of every queued composite; those not finished stay queued for the next call.
void CompositeProcessPending();

// Equipment. A null composite is the controlled player's where noted.
void CompositeSetSlotItem(HComposite composite, unsigned slot, uint32_t item, uint32_t dye); // dye 0: the item's
void CompositeSetItem(HComposite composite, uint32_t id, uint32_t dye, uint32_t tint);       // or null
uint32_t CompositeGetSlotItem(HComposite composite, unsigned slot);
HModel CompositeGetSlotModel(HComposite composite, unsigned slot, bool second); // new handle or null
uint32_t CompositeGetSlotClassFlags(HComposite composite, unsigned slot);
void CompositeReloadItems(HComposite composite); // or null

// Player look. False when race, sex or profession differ: the caller needs a new composite.
bool CompositeSetAppearance(HComposite composite, uint32_t appearance, float* scale); // or null
// Also called CompositeSetVisibility.
void CompositeSetPartVisibility(HComposite composite, uint32_t setBase, uint32_t clearBase, uint32_t setItem,
                                uint32_t clearItem);
// cape: a guild's cape or null; team colour id 0 for none.
// Also called CompositeSetGuildCape.
void CompositeSetCape(HComposite composite, const GuildCape* cape, uint32_t teamColor);
void CompositeSetTeamColor(HComposite composite, uint32_t teamColor);
void CompositeInvalidate(HComposite composite); // the emblem part is set again by the next cape or team colour
// Sets a creature's model geometry to the agent's composite ids when its class uses them.
void CompositeApplyAgentGeometry(HComposite composite, uint32_t agent);
// A player's model scale from the appearance word's height field, for its sex and profession.
float CompositeGetHeightScale(uint32_t appearance, unsigned sex, unsigned profession);

// Items outside a character, for the controlled player's sex.
HModel CompositeCreateItemModel(uint32_t item, const Vec3& position);
uint32_t CompositeGetItemGeometry(uint32_t id); // 0 (logged) when the composite has none
// Interface pictures of model files and composite ids (item flags with ITEM_FLAG_COMPOSITE), dyed through their
// masks when a dye is given; an item's from its record. New textures; a missing one is the fallback picture.
HGrTexture CompositeLoadUiTexture(uint32_t fileId);
HGrTexture CompositeLoadFileUiTexture(uint32_t id, uint32_t itemFlags);
HGrTexture CompositeLoadDyedUiTexture(uint32_t id, uint32_t itemFlags, uint32_t dye, uint32_t tint);
HGrTexture CompositeLoadItemUiTexture(uint32_t item);
// Cape previews: an empty modifiable cape texture, and a cape (or team colour alone) composed into it.
HGrTexture CompositeCreateCapeTexture(unsigned resolution);
// Also called CompositeBlitCapeTexture.
void CompositeBlitCape(HGrTexture texture, unsigned resolution, const GuildCape* cape, uint32_t teamColor);

// The character client's answers, lent at start-up (it lies above this module).
class ICompositeCharClient {
public:
    virtual uint32_t AgentGetAppearance(uint32_t agent) = 0; // the size byte on top
    virtual uint32_t AgentGetClassFlags(uint32_t agent) = 0; // of the agent's class data
    // false: a class without files
    virtual bool ClassGetFiles(uint32_t monsterClass, uint32_t* modelFile, uint32_t* skinFile) = 0;
    virtual bool AgentEnumCompositeData(uint32_t agent, unsigned* iterator, uint32_t* id) = 0;

protected:
    ~ICompositeCharClient() = default;
};
void CompositeSetCharClient(ICompositeCharClient* client);

// What redraws a player's look without its model: the composite components of slots 4, 2, 6, 3 and 5.
constexpr unsigned COMPOSITE_SUMMARY_ENTRIES = 5;
struct CompositeSummary {
    uint32_t appearance;
    uint32_t count;
    uint32_t ids[COMPOSITE_SUMMARY_ENTRIES];
    uint32_t dyes[COMPOSITE_SUMMARY_ENTRIES];
    uint32_t tints[COMPOSITE_SUMMARY_ENTRIES]; // 0 without a custom dye
};
// The composite's, or the controlled player's for null; false (all zero) with neither.
bool CompositeGetSummary(HComposite composite, CompositeSummary* summary);

#ifdef VANDREL_TEST_HOOKS
// Worlds without composite content: the model a new player or class creature shows instead of the one its
// content builds (null: none); its scale goes out as the composite's.
using CompositeModelProc = HModel (*)(uint32_t agent, uint32_t charClass, uint32_t modelData, float* scale);
void CompositeSetModelSourceForTest(CompositeModelProc proc);
#endif
