// A character's figure outside the world: a player composite and its model, animated from lists of animation
// groups per slot, fading to a target opacity, and drawn through the graphics models it lists each frame. Counted
// by its owners (AddRef, Release); destroying it while referenced is fatal. UI thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Composite/Composite.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/Model.h"
#include "Ui/UiCharModel.h"

constexpr unsigned UI_CH_MODEL_SLOTS = 7;
constexpr unsigned UI_CH_MODEL_SLOT_IDLE = 1; // started on every new composite, and what an empty slot plays

class UiChModel : public HandleObject {
public:
    UiChModel();
    ~UiChModel() override;

    // Creates the composite and model on the first call, and again when the composite cannot take the word.
    void SetAppearance(uint32_t appearance);
    // Composite-wide operations of the composite system reach this figure's composite.
    void MakeCurrent();
    void SetPlacement(const Vec3& position, const Vec3& forward);
    void SetSequence(unsigned slot, unsigned count, const uint32_t* ids);
    // The next Update jumps to a random point of the first half of the sequence.
    void RestartAnimation();
    void SetTargetOpacity(float opacity);
    void SetEffect(bool effect); // material effect 4, applied by ApplyEffect
    // Advances and lists the models to draw (held until the next Update), appended to out when given.
    void Update(float elapsed, TArray<HGrModel>* out);
    void GetModels(TArray<HGrModel>* models) const;

    void SetCompositePart(uint32_t id, uint32_t color, uint32_t flag);
    // The starter items of the chapter (1 to 5) for the profession, in colour; any other chapter or profession
    // leaves the figure bare.
    void SetStarterItems(unsigned chapter, uint32_t color);
    void ClearItems();
    void SetEquipment(uint32_t item, unsigned index);
    // A model file linked at its default link point; dropped when its file is not loaded.
    void LinkModel(uint32_t fileId);
    void ApplyEffect();

    void GetActionPoints(uint32_t id, TArray<Vec3>* positions, TArray<Vec3>* directions) const;
    float GetScale() const;
    // The figure's heights at the smallest and largest body size and its current height; zeros until drawn.
    void GetHeightRange(float range[2], float* height);

    HComposite GetComposite() const { return m_composite; }
    HModel GetModel() const { return m_model; }
    float GetAnimationTime() const { return m_animTime; }

private:
    void StartSlot(unsigned slot, uint32_t playFlags);
    void CloseDrawn();

    uint32_t m_appearance = 0;
    HComposite m_composite = nullptr;
    uint32_t m_flags = 0;
    Vec3 m_forward = {0, 1, 0};
    TArray<HGrModel> m_drawn;
    bool m_effect = false;
    uint32_t m_equipment[UI_CHAR_MODEL_ITEMS] = {};
    HModel m_linked = nullptr;
    HModel m_model = nullptr;
    float m_targetOpacity = 1;
    float m_opacity = 1;
    Vec3 m_position = {0, 0, 0};
    TArray<uint32_t> m_sequence[UI_CH_MODEL_SLOTS];
    float m_animTime = 0;
    float m_seqLength = 0;
    unsigned m_seqIndex = 0;
};
