/*
 * Holds one animated character figure: a composite that dresses it and the player model created
 * with that composite. SetAppearance has to come first, since the methods that change items,
 * equipment or links stop with a fatal error while these are absent. Update then runs once per
 * step: it fades the opacity, advances the animation and gathers the graphic models to draw, which
 * GetModels hands out and GetHeightRange measures. A file-wide pointer remembers which figure's
 * composite is current, so that replacing or destroying that figure keeps the composite system in
 * step.
 */
#include "Ui/Char/UiChModel.h"

#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Const/ConstItem.h"
#include "Const/ConstMission.h"

namespace {

constexpr unsigned GROWTH = 64;
constexpr unsigned APPEARANCE_PROFESSION = 3;
constexpr unsigned APPEARANCE_BODY_SIZE = 5;
constexpr int BODY_SIZE_SMALLEST = -8, BODY_SIZE_LARGEST = 7;
constexpr unsigned EFFECT_HIGHLIGHT = 4;
constexpr uint32_t FLAG_RESTART = 0x1;
constexpr float OPACITY_RATE = 4; // per second
constexpr unsigned STARTER_TYPES = 4;
constexpr uint32_t STARTER_COLORS[] = {9, 2, 3, 4, 5, 6, 7, 8};
constexpr unsigned RESTART_STEPS = 50; // 1 % of the sequence each

// A zero means that the slot has no sequence of its own; its list stays empty and StartSlot uses
// the idle list instead.
const uint32_t s_defaultSequences[UI_CH_MODEL_SLOTS] = {0,          0x8985FC38, 0,         0x7F6FAA22,
                                                        0xC2420D5A, 0xD0EB63A4, 0x372E7A83};

UiChModel* s_current; // the figure whose composite is the composite system's current one

uint32_t WithBodySize(uint32_t appearance, int size) {
    // Encoding all ones yields the bits that the body size occupies, so the old size can be
    // cleared without touching the other fields.
    uint32_t mask = CharCliAppearanceEncode(APPEARANCE_BODY_SIZE, 0xFFFFFFFF);
    return (appearance & ~mask) | CharCliAppearanceEncode(APPEARANCE_BODY_SIZE, (uint32_t)size);
}

} // namespace

UiChModel::UiChModel() {
    m_drawn.SetGrowthStep(GROWTH);
    for (unsigned slot = 0; slot < UI_CH_MODEL_SLOTS; ++slot) {
        m_sequence[slot].SetGrowthStep(GROWTH);
        if (s_defaultSequences[slot]) m_sequence[slot].Add(s_defaultSequences[slot]);
    }
}

UiChModel::~UiChModel() {
    // The composite system must let go of the composite before its handle is closed below.
    if (s_current == this) {
        CompositeSetCurrent(nullptr);
        s_current = nullptr;
    }
    CloseDrawn();
    // The linked model is detached while both models are still open, at the same link point
    // LinkModel used.
    if (m_linked) {
        ModelUnlink(m_model, ModelGetDefaultLinkPoint(m_linked), m_linked);
        HandleClose(m_linked);
    }
    HandleCloseSafe(m_composite);
    HandleCloseSafe(m_model);
}

void UiChModel::SetAppearance(uint32_t appearance) {
    m_appearance = appearance;
    // An existing composite is changed in place if it accepts the new appearance; otherwise both
    // composite and model are built anew below.
    if (m_composite && CompositeSetAppearance(m_composite, appearance, nullptr)) return;
    HandleCloseSafe(m_composite);
    HModel model = nullptr;
    m_composite = CompositeCreatePlayer(3, 0, appearance, m_position, &model, nullptr);
    if (!m_composite) FATAL("m_composite");
    if (!model) FATAL("model");
    if (s_current == this) CompositeSetCurrent(m_composite);
    if (m_model) {
        // The new model carries on where the old one's animation was.
        HandleClose(m_model);
        m_model = model;
        // StartSlot sets m_animTime to 0, so the time is saved around it. A figure 1.5 seconds
        // into its animation gets 1.5 back, and the new model is advanced by as much.
        float animTime = m_animTime;
        StartSlot(UI_CH_MODEL_SLOT_IDLE, 2);
        m_animTime = animTime;
        ModelUpdate(m_model, animTime, nullptr, 0);
    } else {
        m_model = model;
        StartSlot(UI_CH_MODEL_SLOT_IDLE, 0);
    }
    ModelSetPositionForward(m_model, m_position, m_forward);
    // The gathered handles came from the old model, so GetModels returns nothing until the next
    // Update.
    CloseDrawn();
}

void UiChModel::MakeCurrent() {
    CompositeSetCurrent(m_composite);
    s_current = this;
}

// The placement is stored even before there is a model, and SetAppearance applies it when it
// creates one.
void UiChModel::SetPlacement(const Vec3& position, const Vec3& forward) {
    m_position = position;
    m_forward = forward;
    if (m_model) ModelSetPositionForward(m_model, position, forward);
}

// Replaces the slot's list without touching the running animation; the new ids count from the next
// StartSlot that uses the slot. An empty list makes the slot fall back to idle, so the idle list
// itself must keep at least one id.
void UiChModel::SetSequence(unsigned slot, unsigned count, const uint32_t* ids) {
    ASSERT_TEXT(slot < UI_CH_MODEL_SLOTS, "sequence < arrsize(m_sequence)");
    m_sequence[slot].Trunc(0);
    for (unsigned i = 0; i < count; ++i)
        m_sequence[slot].Add(ids[i]);
}

// Only sets a mark, which Update acts on and clears. While the figure is fully transparent, Update
// returns before looking at it, so the mark waits until the figure is visible.
void UiChModel::RestartAnimation() {
    m_flags |= FLAG_RESTART;
}

void UiChModel::SetTargetOpacity(float opacity) {
    m_targetOpacity = opacity;
}

void UiChModel::SetEffect(bool effect) {
    m_effect = effect;
}

void UiChModel::StartSlot(unsigned slot, uint32_t playFlags) {
    if (!m_model) FATAL("m_model");
    const TArray<uint32_t>& list = m_sequence[slot].Count() ? m_sequence[slot] : m_sequence[UI_CH_MODEL_SLOT_IDLE];
    uint32_t id = list[RandUnsigned() % list.Count()];
    unsigned count = 0, first = 0;
    ModelGetSequenceRange(m_model, id, &count, &first);
    // One id can cover a run of sequences, of which one is picked at random: first 12 and count 3
    // give 12, 13 or 14. With no match, index 0 is used.
    m_seqIndex = count ? first + RandUnsigned() % count : 0;
    ModelSequenceInfo info;
    ModelGetSequenceInfo(m_model, m_seqIndex, &info);
    m_seqLength = info.length;
    m_animTime = 0;
    ModelSetSequenceIndex(m_model, m_seqIndex, playFlags);
}

void UiChModel::CloseDrawn() {
    for (unsigned i = 0; i < m_drawn.Count(); ++i)
        HandleClose(m_drawn[i]);
    m_drawn.Trunc(0);
}

void UiChModel::Update(float elapsed, TArray<HGrModel>* out) {
    CloseDrawn();
    if (!m_model) return;
    if (m_opacity != m_targetOpacity) {
        float step = elapsed * OPACITY_RATE;
        // The step is clamped at the target, so the two values become exactly equal and the fade
        // ends. At 4 per second a full fade takes a quarter of a second, and an elapsed 0.05 moves
        // the opacity by 0.2.
        m_opacity = m_opacity < m_targetOpacity ? std::fmin(m_opacity + step, m_targetOpacity)
                                                : std::fmax(m_opacity - step, m_targetOpacity);
        ModelSetOpacity(m_model, (unsigned)std::lround(m_opacity * 255));
    }
    m_animTime += elapsed;
    if (m_opacity == 0) return;
    float advance = elapsed;
    if (m_flags & FLAG_RESTART) {
        m_flags &= ~FLAG_RESTART;
        // The random start lies within 0 to 49 % of the sequence: a draw of 30 in a sequence of
        // length 2 gives 0.6. It replaces the elapsed time for this step.
        advance = (float)(RandUnsigned() % RESTART_STEPS) * 0.01f * m_seqLength;
        m_animTime = advance;
    }
    ModelUpdate(m_model, advance, &m_drawn, 0);
    // The handles are duplicated in place so that this object owns what it holds; CloseDrawn
    // closes each of them, which would otherwise release handles that are not its own.
    for (unsigned i = 0; i < m_drawn.Count(); ++i)
        m_drawn[i] = (HGrModel)HandleDuplicate(m_drawn[i]);
    if (out) GetModels(out);
}

// Appends the handles without duplicating them. They stay this object's and are closed by the next
// Update, so a caller that keeps them longer needs its own duplicates.
void UiChModel::GetModels(TArray<HGrModel>* models) const {
    if (!models) FATAL("models");
    for (unsigned i = 0; i < m_drawn.Count(); ++i)
        models->Add(m_drawn[i]);
}

void UiChModel::SetCompositePart(uint32_t id, uint32_t color, uint32_t flag) {
    if (!m_composite) FATAL("m_composite");
    CompositeSetItem(m_composite, id, color, flag);
}

void UiChModel::SetStarterItems(unsigned chapter, uint32_t color) {
    if (!m_composite) FATAL("m_composite");
    // The items are reloaded before the checks, so this happens even when the chapter or
    // profession is rejected.
    CompositeReloadItems(m_composite);
    unsigned profession = CharCliAppearanceDecode(APPEARANCE_PROFESSION, m_appearance);
    // A character summary names these; the table has no row beyond them.
    if (chapter < 1 || chapter >= CHAPTERS || profession >= CHAR_PROFESSIONS) {
        LogMsgA(LOG_TYPE_ERROR, "UiChModel: no starter items for chapter %u profession %u", chapter, profession);
        return;
    }
    bool starter = false;
    for (uint32_t choice : STARTER_COLORS)
        starter |= choice == color;
    // A colour outside 2 to 9, such as 0 or 12, is replaced by a random one from the list. It is
    // chosen once, before the loop, so that all pieces match.
    if (!starter) color = STARTER_COLORS[RandUnsigned() % arrsize(STARTER_COLORS)];
    for (unsigned type = 0; type < STARTER_TYPES; ++type) {
        uint32_t flag = 0;
        if (uint32_t item = ConstItemGetStarterItems(chapter, profession, type, &flag))
            CompositeSetItem(m_composite, item, color, flag);
    }
}

void UiChModel::ClearItems() {
    if (!m_composite) FATAL("m_composite");
    CompositeReloadItems(m_composite);
}

void UiChModel::SetEquipment(uint32_t item, unsigned index) {
    if (!m_composite) FATAL("m_composite");
    if (!m_model) FATAL("m_model");
    ASSERT(index < UI_CHAR_MODEL_ITEMS);
    m_equipment[index] = item;
    UiCharModelApplyEquipment(m_composite, m_model, m_equipment, nullptr, index, 0);
}

void UiChModel::LinkModel(uint32_t fileId) {
    if (m_linked) FATAL("!m_linked");
    if (!m_model) FATAL("m_model");
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HModel linked = ModelCreate(path, {0, 0, 0}, 0, nullptr);
    // If the file does not load, m_linked stays null, so the figure goes without it and LinkModel
    // may be called again; after a success a second call is fatal.
    if (!ModelIsLoaded(linked)) {
        HandleClose(linked);
        return;
    }
    ModelLink(m_model, ModelGetDefaultLinkPoint(linked), linked, 0);
    m_linked = linked;
}

// SetEffect only stores the wish, so this has to be called afterwards for the model to show it.
void UiChModel::ApplyEffect() {
    if (!m_model) return;
    if (m_effect)
        ModelAddEffect(m_model, EFFECT_HIGHLIGHT);
    else
        ModelRemoveEffect(m_model, EFFECT_HIGHLIGHT);
}

void UiChModel::GetActionPoints(uint32_t id, TArray<Vec3>* positions, TArray<Vec3>* directions) const {
    if (m_model && ModelIsLoaded(m_model)) ModelGetActionPoints(m_model, id, positions, directions);
}

float UiChModel::GetScale() const {
    return m_model ? ModelGetScale(m_model) : 1.0f;
}

// Gives the heights the figure would have at the smallest and largest body size, and its present
// height if asked. The result is all zeros unless the last Update gathered models to measure.
void UiChModel::GetHeightRange(float range[2], float* height) {
    range[0] = range[1] = 0;
    if (height) *height = 0;
    if (!m_composite || !m_model || !ModelIsLoaded(m_model) || !m_drawn.Count()) return;
    float smallest = 0, largest = 0;
    CompositeSetAppearance(m_composite, WithBodySize(m_appearance, BODY_SIZE_SMALLEST), &smallest);
    CompositeSetAppearance(m_composite, WithBodySize(m_appearance, BODY_SIZE_LARGEST), &largest);
    // The two calls above changed the composite just to read the scale of each extreme, so the
    // real appearance has to be put back before anything else uses it.
    CompositeSetAppearance(m_composite, m_appearance, nullptr);
    float reach = 0, heights[2];
    GrModelsGetReach(m_drawn.Count(), m_drawn.Ptr(), m_position.x, m_position.y, &reach, heights);
    float h = heights[1] > heights[0] ? heights[1] - heights[0] : 0;
    if (height) *height = h;
    float scale = ModelGetScale(m_model);
    // Dividing by the present scale removes the present body size from the measured height. With h
    // 80, scale 1.25 and extremes of 0.8 and 1.2, the range is 51.2 to 76.8.
    range[0] = smallest * h / scale;
    range[1] = largest * h / scale;
}
