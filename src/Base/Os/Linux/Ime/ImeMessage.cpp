/*
 * Sorts window messages for the input-method layer. ImeFilterMessage returns at once in the cases
 * where the layer does not apply, then hands the rest to a handler by message, with notifications
 * going through FilterNotify; handlers change the shared ImeState or queue records that are
 * translated later. ImeGetMessage is separate: it only tells whether a key the input method has
 * claimed is one of its hotkeys. Both read the ImeState that Get returns and take part only while
 * useCtf is off.
 */
#include "Base/Os/Linux/Ime/ImeLocal.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"

using namespace IIme;

// Input-method hotkeys: {Ctrl, Shift, key}.
struct Hotkey {
    bool ctrl;
    bool shift;
    uint32_t vKey;
};

// Both modifiers must match exactly, so a key valid with different modifiers has one row for each
// combination: VK_F1 + 6 counts with Ctrl alone or Shift alone, but not with both or neither.
static const Hotkey kHotkeys[] = {
    {1, 0, VK_BACK},   {1, 0, '8'},       {1, 0, 'Y'},        {1, 0, VK_SPACE},   {1, 0, VK_DELETE},
    {0, 0, VK_APPS},   {0, 0, VK_F1 + 1}, {0, 0, VK_F1 + 2},  {0, 0, VK_F1 + 3},  {0, 0, VK_F1 + 4},
    {0, 1, VK_F1 + 5}, {1, 0, VK_F1 + 6}, {0, 1, VK_F1 + 6},  {0, 1, VK_F1 + 7},  {1, 0, VK_F1 + 8},
    {1, 0, VK_F1 + 9}, {1, 1, VK_F1 + 9}, {1, 0, VK_F1 + 10}, {1, 0, VK_F1 + 11},
};

void ImeGetMessage(const OsInputMsg& msg, bool* isHotkey) {
    *isHotkey = false;
    const ImeState* ime = Get();
    if (ime->useCtf || !ime->imm.getVirtualKey) return;
    // An input method that takes a key replaces its code with VK_PROCESSKEY, so wParam no longer
    // names the key and the real one has to be asked from getVirtualKey.
    if ((msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) || msg.wParam != VK_PROCESSKEY) return;
    uint32_t vKey = ime->imm.getVirtualKey(msg.window);
    bool ctrl = OsInputIsKeyDownAsync(OS_KEY_CTRL);
    bool shift = OsInputIsKeyDownAsync(OS_KEY_SHIFT);
    for (const Hotkey& hotkey : kHotkeys)
        if (hotkey.vKey == vKey && hotkey.ctrl == ctrl && hotkey.shift == shift) *isHotkey = true;
}

// Reading notifications that an input method of this version sends for its reading window.
static bool IsReadingNotice(uint32_t id, uint32_t lParam) {
    // The top byte of the id is the major version: 0x05010404 gives 5, for which 16, 17 and 26 to
    // 28 are reading notices. For major 4 only 1 and 2 are.
    uint32_t major = id >> 24;
    if (major == 4) return lParam == 1 || lParam == 2;
    if (major == 5 || major == 6) return lParam == 16 || lParam == 17 || (lParam >= 26 && lParam <= 28);
    return false;
}

static int FilterNotify(const OsInputMsg& msg) {
    ImeState* ime = Get();
    switch (msg.wParam) {
    case IMN_CHANGECANDIDATE:
    case IMN_OPENCANDIDATE:
        // lParam is a bit mask of candidate lists; only a notice for the first list alone is
        // handled.
        if (msg.lParam != 1) return 0;
        OnCandidates(msg.wParam == IMN_OPENCANDIDATE);
        return 1;
    case IMN_CLOSECANDIDATE:
        if (msg.lParam != 1) return 0;
        ime->candidatesOpen = false;
        QueueRecord(WM_APP + 8, nullptr);
        // The closing is recorded and queued in either case; only the result differs, 0 for
        // Simplified Chinese with layout index 16 and 1 otherwise.
        return ime->curLang != IME_LANG_CHS || LayoutIdIndex() != 16;
    case IMN_CLOSESTATUSWINDOW:
    case IMN_OPENSTATUSWINDOW:
    case IMN_SETCONVERSIONMODE:
    case IMN_SETOPENSTATUS:
        // Kept only from a pop-up window; the program's windows here have none of that style.
        return 0;
    case IMN_PRIVATE: {
        const ImeId* id = GetId();
        if (!id->id) return 0;
        // While candidates are open the reading is left alone. Otherwise it is read and queued for
        // any private notice, even one that IsReadingNotice then answers with 0.
        if (!ime->candidatesOpen) ReadReadingString();
        return IsReadingNotice(id->id, msg.lParam);
    }
    default: return 1;
    }
}

// Simplified Chinese input methods of unknown identity send converted characters as plain characters: those
// are handed to the keyboard layer again as input-method characters.
static bool ImeIsChsCharReposted(const OsInputMsg& msg) {
    ImeState* ime = Get();
    HKL layout = ImmGetKeyboardLayout();
    // Input-method layouts have the top three bits set: 0xE0040804 passes, 0x04090409 does not. A
    // known id ends it here too.
    if ((layout & 0xE0000000) != 0xE0000000 || GetId()->id) return false;
    uint32_t index = LayoutIdIndex();
    if (index == 33 || index == 34 || OsInputIsKeyDownAsync(OS_KEY_SHIFT)) return false;
    uint32_t ch = msg.wParam;
    // The keypad's operators and digits type these characters without the input method.
    if ((index == 4 || index == 5) && ch >= '*' && ch <= '/' && WndIsKeyDownAsync(ch + 64)) return false;
    // A digit plus 48 is its keypad key code: '5' is 0x35 and gives 0x65. The operators above need
    // 64 instead, '*' going from 0x2A to 0x6A.
    if (index == 5 && ch >= '0' && ch <= '9' && WndIsKeyDownAsync(ch + 48)) return false;
    // With Caps Lock on, index 4 reposts without asking the input context.
    bool repost = index == 4 && OsInputIsKeyToggled(OS_KEY_CAPS_LOCK);
    if (!repost && ime->imm.getContext) {
        HIMC context = ime->imm.getContext(ime->window);
        if (context) {
            uint32_t conversion = 0, sentence = 0;
            bool open = ime->imm.getOpenStatus && ime->imm.getOpenStatus(context);
            bool status = ime->imm.getConversionStatus && ime->imm.getConversionStatus(context, &conversion, &sentence);
            // The mode is compared as a whole, so only exactly these two bits together stop the
            // repost; either bit alone, or further bits with them, does not.
            repost = open && status && conversion != (IME_CMODE_NOCONVERSION | IME_CMODE_SYMBOL);
            if (ime->imm.releaseContext) ime->imm.releaseContext(ime->window, context);
        }
    }
    if (repost) OsInputQueueAdd({msg.window, OS_INPUT_MSG_IME_CHAR, msg.wParam, msg.lParam, 0});
    return repost;
}

int ImeFilterMessage(const OsInputMsg& msg) {
    ImeState* ime = Get();
    if (ime->useCtf || !ime->edit || !ime->imm.library) return 0;
    switch (msg.message) {
    case WM_IME_STARTCOMPOSITION: return 1;
    case WM_IME_ENDCOMPOSITION: OnEndComposition(); return 1;
    case WM_INPUTLANGCHANGE: UpdateLanguage(true); return 1;
    case WM_IME_COMPOSITION: OnComposition(msg.lParam); return 1;
    case WM_IME_SETCONTEXT:
        // wParam is nonzero when the window becomes active, the only case in which the language is
        // looked up again.
        if (msg.wParam) UpdateLanguage(false);
        return 0;
    case WM_IME_NOTIFY: return FilterNotify(msg);
    case WM_CHAR:
        if (ime->curLang == IME_LANG_CHS) ImeIsChsCharReposted(msg);
        return 0;
    default: return 0;
    }
}
