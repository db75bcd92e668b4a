// What the skins need of the game UI shell, which lies above them: its highlight art, and the preference flags,
// window preferences and input glyphs, which the start-up lends (IUiCtlShell); and the countdown.
#pragma once
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"

// The shared highlight art: a nine-part border 2 units outside the rectangle, its look by the two states; nothing
// (and a null out model) when neither is set.
void UiArtDrawHighlight(FrameId frameId, const MathRect* rect, bool selected, bool highlighted, unsigned layer,
                        HGrModel* out);
// The small arrow art class of a button (added over it): image 0 normal, 1 under the mouse or checked, 2
// disabled, of 32 x 16 each; it measures 32 x 16.
unsigned UiArtArrowButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
// The window preferences: the record is the preference module's window record, field for field.
struct UiPrefWindow {
    uint32_t flags;
    float x, y, width, height;
};

// What the skins ask of the game UI shell and the preference module above them, lent by the start-up.
class IUiCtlShell {
public:
    virtual uint32_t GetPrefFlag(unsigned pref) = 0;
    virtual void GetPrefWindow(unsigned pref, UiPrefWindow* window) = 0;
    virtual void SetPrefWindow(unsigned pref, const UiPrefWindow* window) = 0;
    virtual void SetPrefWindowVisible(unsigned pref, bool visible) = 0;
    virtual void GetPrefWindowOfFrame(unsigned pref, const FramePlacement* placement, UiPrefWindow* window) = 0;
    // The glyph naming the key (key) or else the gamepad button (binding) bound to an action; false when the
    // action has none.
    virtual bool GetActionGlyph(unsigned action, HFrameImageList* list, unsigned* index, unsigned* key,
                                FrameGamepadBindingDesc* binding) = 0;

protected:
    ~IUiCtlShell() = default;
};
void UiCtlShellSet(IUiCtlShell* shell);

uint32_t UiCtlShellPrefGetFlag(unsigned pref);
void UiCtlShellPrefGetWindow(unsigned pref, UiPrefWindow* window);
void UiCtlShellPrefSetWindow(unsigned pref, const UiPrefWindow* window);
void UiCtlShellPrefSetWindowVisible(unsigned pref, bool visible);
void UiCtlShellPrefWindowFromFrame(unsigned pref, const FramePlacement* placement, UiPrefWindow* window);
// False, with no list and index 0, when the action has none. With key and binding, also the key found, else the
// gamepad binding.
bool UiCtlShellGetActionGlyph(unsigned action, HFrameImageList* list, unsigned* index, unsigned* key = nullptr,
                              FrameGamepadBindingDesc* binding = nullptr);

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

// A list item's text: the item copies it into the TArray<char16_t> given as data, terminated.
constexpr unsigned UI_LIST_ITEM_MSG_GET_TEXT = FRAME_MSG_EX + 2;
// The frame-list sort handler of ascending text: nonzero when a's text sorts after b's, compared ordinally over the
// shorter one's length.
int FrameListCompareItemText(FrameId a, FrameId b);
