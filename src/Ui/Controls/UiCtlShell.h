// What the skins need of the game UI shell: its highlight art, the preference flags, the input glyphs and the
// countdown.
// FIXME: the UI shell is not built yet; UiArtDrawHighlight draws nothing of its own, the preference flags and window
// preferences wait for the shell to hand them over at start-up, and the input glyphs are none until the shell hands its
// reader over.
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
// The window preferences, the same way: the record is the preference module's window record, field for field.
// Until the shell sets them a window has the empty record and nothing is stored.
struct UiPrefWindow {
    uint32_t flags;
    float x, y, width, height;
};
struct UiPrefWindowProcs {
    void (*get)(unsigned pref, UiPrefWindow* window);
    void (*set)(unsigned pref, const UiPrefWindow* window);
    void (*setVisible)(unsigned pref, bool visible);
    void (*fromFrame)(unsigned pref, const FramePlacement* placement, UiPrefWindow* window);
};
void UiCtlShellSetPrefWindowProcs(const UiPrefWindowProcs* procs);
void UiCtlShellPrefGetWindow(unsigned pref, UiPrefWindow* window);
void UiCtlShellPrefSetWindow(unsigned pref, const UiPrefWindow* window);
void UiCtlShellPrefSetWindowVisible(unsigned pref, bool visible);
void UiCtlShellPrefWindowFromFrame(unsigned pref, const FramePlacement* placement, UiPrefWindow* window);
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
