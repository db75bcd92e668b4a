// Character figures outside the world: a composite dressed in its equipment with the weapon stance that suits the
// hands, and one shared pair of lights for such figures, counted by their users. UI thread only.
#pragma once
#include <cstdint>

#include "Composite/Composite.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/Model.h"

constexpr unsigned UI_CHAR_MODEL_ITEMS = 9; // by equipment index: 0 main hand, 1 off hand
// Flags of UiCharModelApplyEquipment.
enum : unsigned {
    UI_CHAR_MODEL_HIDE_4 = 0x1,
    UI_CHAR_MODEL_STANCE_18 = 0x2, // the stance starts with sequence flags 18, not 16
    UI_CHAR_MODEL_HIDE_7 = 0x4,
    UI_CHAR_MODEL_HIDE_8 = 0x8,
};

// Sets the composite's slot of that equipment index from the arrays (dyes may be null); a hand also picks the
// stance, the main hand's winning.
void UiCharModelApplyEquipment(HComposite composite, HModel model, const uint32_t items[UI_CHAR_MODEL_ITEMS],
                               const uint32_t* dyes, unsigned index, unsigned flags);
// Starts the stance sequence for the item (0: none) held in the hands.
void UiCharModelSetStance(HModel model, uint32_t item, bool flag);

void UiCharModelAcquireLights();
void UiCharModelReleaseLights();
// Puts the models into the figures' light zone; the lights must be acquired.
void UiCharModelApplyLights(unsigned count, const HGrModel* models);
// A picture over a figure's whole render target, in an orthographic view of its own, at depth z (0 near, 1 far).
HGrModel UiCharModelBackground(HGrMaterial material, float z);
