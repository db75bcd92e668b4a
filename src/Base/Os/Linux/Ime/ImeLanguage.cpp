/*
 * Works out which language and which input method the keyboard layout stands for, and reports the
 * input state to the game. UpdateLanguage drives it: it reloads the reading functions, derives the
 * language and the drawing flags from a new layout, and ends in ReportInputState. GetId caches the
 * identity of a Chinese input method per layout, found from its file name and version. That search
 * depends on whether the reading function was found, so the reading functions are loaded before
 * the identity is looked up.
 */
#include "Base/Os/Linux/Ime/ImeLocal.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

using namespace IIme;

constexpr uint32_t LANG_PRIMARY_CHINESE = 4;
constexpr uint32_t LANG_PRIMARY_JAPANESE = 17;
constexpr uint32_t LANG_PRIMARY_KOREAN = 18;
constexpr HKL LAYOUT_CHT = 0x0404;
constexpr HKL LAYOUT_CHS = 0x0804;

// The low 10 bits are the primary language, the next 6 the sublanguage. 0x0404 splits into 4 and
// 1, traditional Chinese; 0x0804 into 4 and 2, simplified; any other Chinese sublanguage counts as
// none.
uint32_t IIme::LangFromLayout(HKL layout) {
    uint32_t primary = layout & 0x3FF;
    uint32_t sub = (layout >> 10) & 0x3F;
    switch (primary) {
    case LANG_PRIMARY_KOREAN: return IME_LANG_KOR;
    case LANG_PRIMARY_JAPANESE: return IME_LANG_JPN;
    case LANG_PRIMARY_CHINESE: return sub == 1 ? IME_LANG_CHT : sub == 2 ? IME_LANG_CHS : IME_LANG_NONE;
    default: return IME_LANG_NONE;
    }
}

// The top three bits of the high word are dropped: 0xE0060404 gives 6.
static uint32_t LayoutIdBits(HKL layout) {
    return (layout >> 16) & 0x1FFF;
}

// A cached layout of 0 means there was no layout to identify, so the bits are taken directly.
uint32_t IIme::LayoutIdIndex() {
    const ImeId* id = GetId();
    return id->layout ? id->index : LayoutIdBits(ImmGetKeyboardLayout());
}

void IIme::LoadReadingFunctions(HKL layout) {
    ImeState* ime = Get();
    // Cleared before the library goes, so each early return below leaves null pointers and not
    // ones into a freed library.
    ime->getReadingString = nullptr;
    ime->showReadingWindow = nullptr;
    if (ime->readingLibrary) ImmLibraryFree(ime->readingLibrary);
    ime->readingLibrary = nullptr;
    if (!ime->imm.getIMEFileName) return;
    char file[260];
    if (!ime->imm.getIMEFileName(layout, file, sizeof file)) return;
    ime->readingLibrary = ImmLibraryLoad(file);
    if (!ime->readingLibrary) return;
    // Either function may be missing on its own; callers test each pointer separately.
    ime->getReadingString = (ImmGetReadingStringProc)ImmLibraryGetProc(ime->readingLibrary, "GetReadingString");
    ime->showReadingWindow = (ImmShowReadingWindowProc)ImmLibraryGetProc(ime->readingLibrary, "ShowReadingWindow");
}

struct NamedIndex {
    const char* name;
    uint32_t index;
};

// These indices replace the layout's own bits and feed ChsIndicator: 16 becomes 4, 33 becomes 7,
// 34 becomes 8, while 32 has no case there and gives 0.
static const NamedIndex kIndexNames[] = {
    {"winabc.ime", 16}, {"chenhu4.ime", 32}, {"pyjj4.ime", 33}, {"unispim.ime", 34}, {"unispim5.ime", 34},
};

static const char* const kKnownFiles[] = {
    "TINTLGNT.IME", "CINTLGNT.IME", "MSTCIPHA.IME", "PINTLGNT.IME", "MSSCIPYA.IME", "IMSC40W.IME",
};

// The low 16 bits stay free for the language: version 5.1 is 0x05010000, and with traditional
// Chinese the id becomes 0x05010404.
static uint32_t Version(uint32_t major, uint32_t minor) {
    return (major << 24) | ((minor & 0xFF) << 16);
}

static bool IsAcceptedVersion(HKL lang, uint32_t version) {
    static const uint32_t kCht[] = {Version(4, 2), Version(4, 3), Version(4, 4), Version(5, 0),
                                    Version(5, 1), Version(5, 2), Version(6, 0)};
    static const uint32_t kChs[] = {Version(4, 1), Version(4, 2), Version(5, 3), Version(6, 0)};
    // Anything but traditional Chinese gets the second table; FindId lets only the two Chinese
    // layouts come this far.
    const uint32_t* table = lang == LAYOUT_CHT ? kCht : kChs;
    unsigned count = lang == LAYOUT_CHT ? sizeof kCht / sizeof *kCht : sizeof kChs / sizeof *kChs;
    for (unsigned i = 0; i < count; ++i)
        if (table[i] == version) return true;
    return false;
}

// Expects a cleared id. Each early return leaves id->id at 0, unknown, but the index is already
// set and remains usable.
static void FindId(HKL layout, ImeId* id) {
    ImeState* ime = Get();
    HKL lang = layout & 0xFFFF;
    id->index = LayoutIdBits(layout);
    if ((lang != LAYOUT_CHT && lang != LAYOUT_CHS) || !ime->imm.getIMEFileName) return;
    char file[260];
    if (!ime->imm.getIMEFileName(layout, file, sizeof file)) return;
    // Indices up to 5 are kept as they are. A larger one is looked up by file name and keeps the
    // layout bits when no entry matches.
    if (id->index > 5) {
        for (const NamedIndex& entry : kIndexNames) {
            if (StrCmpIA(file, entry.name, 5)) continue;
            id->index = entry.index;
            break;
        }
    }
    // An input method without a reading function must be one of the known files and, below, have a
    // listed version; one that exports the function is accepted with whatever version it has.
    if (!ime->getReadingString) {
        bool known = false;
        for (const char* name : kKnownFiles)
            known = known || !StrCmpIA(file, name);
        if (!known) return;
    }
    uint32_t versionMs, versionLs;
    if (!ImmGetFileVersion(file, &versionMs, &versionLs)) return;
    uint32_t version = Version(versionMs >> 16, versionMs & 0xFFFF);
    if (!ime->getReadingString && !IsAcceptedVersion(lang, version)) return;
    id->id = version | lang;
    id->versionLs = versionLs;
}

// The pointer leads into the shared state, so its contents change when a later call meets another
// layout. With layout 0 the search is repeated on every call.
const ImeId* IIme::GetId() {
    ImeState* ime = Get();
    HKL layout = ImmGetKeyboardLayout();
    if (ime->id.layout != layout || !layout) {
        // Cleared first because FindId may return before setting all fields.
        ime->id = {};
        FindId(layout, &ime->id);
        ime->id.layout = layout;
    }
    return &ime->id;
}

static uint32_t ChtIndicator(HKL layout) {
    // The language must already be set from the layout, which UpdateLanguage does before it
    // reports.
    ASSERT(Get()->curLang == IME_LANG_CHT);
    uint32_t bits = LayoutIdBits(layout);
    // 1 to 9 pass unchanged, 31 and 32 continue the row as 10 and 11, and the rest have no
    // indicator.
    if (bits >= 1 && bits <= 9) return bits;
    if (bits == 31) return 10;
    if (bits == 32) return 11;
    return 0;
}

static uint32_t ChsIndicator() {
    ASSERT(Get()->curLang == IME_LANG_CHS);
    const ImeId* id = GetId();
    if (!id->id) return 0;
    switch (id->index) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: return id->index;
    case 14: return 6;
    case 16: return 4;
    case 33: return 7;
    case 34: return 8;
    default: return 0;
    }
}

void IIme::ReportInputState() {
    ImeState* ime = Get();
    HIMC context = ime->imm.getContext ? ime->imm.getContext(ime->window) : 0;
    uint32_t state = 0;
    if (context) {
        bool open = ime->imm.getOpenStatus && ime->imm.getOpenStatus(context);
        // For Korean and Chinese an open input method counts as active only in native conversion
        // mode; for Japanese the open status is enough. A failed query counts as not native.
        if (open && ime->curLang != IME_LANG_JPN && ime->curLang != IME_LANG_NONE) {
            uint32_t conversion = 0, sentence = 0;
            if (!ime->imm.getConversionStatus || !ime->imm.getConversionStatus(context, &conversion, &sentence))
                conversion = 0;
            open = (conversion & IME_CMODE_NATIVE) != 0;
        }
        if (open) {
            // Bit 0 means active and the indicator sits from bit 16 up: a simplified Chinese
            // method with indicator 7 gives 0x00070001.
            state = 1;
            if (ime->curLang == IME_LANG_CHT) state |= ChtIndicator(ImmGetKeyboardLayout()) << 16;
            if (ime->curLang == IME_LANG_CHS) state |= ChsIndicator() << 16;
        }
        if (ime->imm.releaseContext) ime->imm.releaseContext(ime->window, context);
    }
    // Sent without a context too, with state 0, so the game still learns the language.
    QueueWholeRecord(IME_INPUT_STATE, 0, state, ime->curLang);
}

void IIme::UpdateLanguage(bool langChange) {
    ImeState* ime = Get();
    HKL layout = ImmGetKeyboardLayout();
    if (langChange) {
        LoadReadingFunctions(layout);
        if (ime->showReadingWindow && ime->imm.getContext) {
            HIMC context = ime->imm.getContext(ime->window);
            if (context) {
                // Hides the input method's own reading window.
                ime->showReadingWindow(context, false);
                if (ime->imm.releaseContext) ime->imm.releaseContext(ime->window, context);
            }
        }
    }
    // An unchanged layout skips the derivation but is still reported below.
    if (layout != ime->lastLayout) {
        ime->lastLayout = layout;
        ime->curLang = LangFromLayout(layout);
        switch (ime->curLang) {
        case IME_LANG_CHT:
        case IME_LANG_JPN: ime->candidateListFlag = true; break;
        // Simplified Chinese sets the flag only for an input method of unknown identity.
        case IME_LANG_CHS: ime->candidateListFlag = !GetId()->id; break;
        case IME_LANG_KOR: ime->candidateListFlag = false; break;
        // With no input-method language the flag keeps its previous value.
        default: break;
        }
        // False only for traditional Chinese with layout id 6, as in 0xE0060404.
        ime->vertical = !(ime->curLang == IME_LANG_CHT && LayoutIdBits(layout) == 6);
    }
    // Code pages play no part: every input method here speaks UTF-16.
    ReportInputState();
}
