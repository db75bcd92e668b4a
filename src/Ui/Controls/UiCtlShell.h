// What the skins need of the game UI shell: its highlight art, tip window and countdown.
// FIXME: the UI shell is not built yet; UiArtDrawHighlight and UiCtlTipProc record their calls in the call log
// and draw nothing of their own until it lands.
#pragma once
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

// The shared highlight art around a rectangle, 2 units outside it.
void UiArtDrawHighlight(FrameId frameId, const MathRect* rect, unsigned variant, bool selected, bool highlighted,
                        HGrModel* out);
// The closable tip window's class.
unsigned UiCtlTipProc(const FrameMsgHdr* hdr, void* data, void* result);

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
