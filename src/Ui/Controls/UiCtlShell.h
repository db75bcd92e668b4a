// What the skins need of the game UI shell: its highlight art, the preference flags, the input glyphs and the
// countdown.
// FIXME: the UI shell is not built yet; UiArtDrawHighlight records its calls in the call log and draws nothing of
// its own, and the input glyphs are none until the shell hands its reader over at start-up.
#pragma once
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

// The shared highlight art around a rectangle, 2 units outside it.
void UiArtDrawHighlight(FrameId frameId, const MathRect* rect, unsigned variant, bool selected, bool highlighted,
                        HGrModel* out);
// The preference flags (the preference module lies above the controls): the shell sets the reader.
using UiPrefFlagProc = uint32_t (*)(unsigned pref);
void UiCtlShellSetPrefFlagProc(UiPrefFlagProc proc);
uint32_t UiCtlShellPrefGetFlag(unsigned pref);
// The glyph naming the key or gamepad button bound to an action (the input glyphs lie in the shell, above the
// controls): the shell sets the reader. False, with no list and index 0, when the action has none.
using UiActionGlyphProc = bool (*)(unsigned action, HFrameImageList* list, unsigned* index);
void UiCtlShellSetActionGlyphProc(UiActionGlyphProc proc);
bool UiInputGetActionGlyph(unsigned action, HFrameImageList* list, unsigned* index);

// Seconds that count upward as time is added; negative values count toward 0.
struct UiCountdown {
    float seconds;

    void SetSeconds(int value);
    int GetSeconds() const; // rounded down
    // Adds the elapsed seconds; changed tells whether the whole seconds changed.
    void Advance(float elapsed, bool* changed);
    // Minutes and seconds of the whole seconds' magnitude, "%02i" each, in text 1130.
    const CodedString* Format() const;
};
