// The chat log's rewriting of a decoded line into mark-up: whatever the line (unbalanced "<", "[" without ";" or
// "]", comm types the colour table lacks, no terminator), it reads only inside the line, ends terminated, and every
// template link it makes names a known type and terminated texts inside its pool.
// Input: u8 comm type, then UTF-16LE text; every U+0001 stands for a valid skill template code, so that the link
// path is reached. Bit 7 of the first byte leaves the line without its terminator (nothing may be read past it).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Account/Cli/AccountCli.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharHandOvers.h"
#include "Chat/Chat.h"
#include "Chat/ChatPrefsDouble.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "GameState/GameStateHandOvers.h"
#include "Pref/PrefLocal.h"
#include "Support/TempDir.h"
#include "Ui/Game/Chat/GmChatLocal.h"

namespace {

constexpr unsigned WORKER = 0x10002; // above the executive's worker numbers
constexpr unsigned PREF_FLAG_FILTER_OFF = 3;

CChatPrefsDouble s_prefs(1, 0);

void Disclaimer(void*, unsigned type, TArray<char16_t>* text) {
    for (const char16_t* c = type ? u"Build " : u"Skill ";; ++c) {
        text->Add(*c);
        if (!*c) break;
    }
}

// One context for the whole run with the preferences and the chat module, as the client's UI thread has them.
struct Setup {
    CTempDir home;
    EventContext* context;
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    Setup() {
        setenv("HOME", home.Path(), 1);
        CharCliRegister();
        context = IEvt::ContextCreateBoundForTest([](const EventHdr*, const void*) {}, WORKER);
        EventScheduler(TimeGetMsReal(), WORKER);
        PropContextSet(IEvt::ContextFind(context)->property);
        IGr::g_selectedInterface = GR_INTERFACE_NULL;
        PrefInitialize();
        PrefSetFlag(PREF_FLAG_FILTER_OFF, 1); // no built-in word list in the run's content
        ChatSetPrefs(&s_prefs);
        CtChatInit();
        AccountTemplateDataSkill skill = {};
        skill.profPrimary = 1;
        AccountCliTemplateEncodeSkill(skill, code);
    }
    ~Setup() {
        PropContextSet(IEvt::ContextFind(context)->property);
        CtChatShutdown();
        PropContextSet(nullptr);
        EventQuit();
        for (unsigned i = 0; i < 10 && EventScheduler(TimeGetMsReal(), WORKER) != 0xFFFFFFFF; ++i) {
        }
        IEvt::ResetForTest();
        IPref::ResetForTest();
    }
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;
};

bool Terminated(const TArray<char16_t>& text, unsigned at) {
    for (unsigned i = at; i < text.Count(); ++i)
        if (!text[i]) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 1 || size > 4096) return 0;
    PropContextSet(IEvt::ContextFind(setup.context)->property);
    const unsigned commType = data[0] & 0x1F;
    TArray<char16_t> text;
    for (size_t i = 1; i + 1 < size; i += 2) {
        const char16_t c = (char16_t)(data[i] | data[i + 1] << 8);
        if (c == 1)
            for (const char16_t* k = setup.code; *k; ++k)
                text.Add(*k);
        else
            text.Add(c);
    }
    const bool terminated = !(data[0] & 0x80);
    if (terminated) text.Add(0);
    GmChatTemplateLinks links;
    GmChatLogRewrite(commType, &text, &links, Disclaimer, nullptr);
    // A line without player text is left as it came.
    if (terminated && !Terminated(text, 0)) abort();
    for (unsigned i = 0; i < links.links.Count(); ++i) {
        const GmChatTemplateLink& link = links.links[i];
        if (link.type >= ACCOUNT_TEMPLATE_TYPES || link.id != i + 2) abort();
        if (link.code >= links.pool.Count() || link.name >= links.pool.Count()) abort();
        if (!Terminated(links.pool, link.code) || !Terminated(links.pool, link.name)) abort();
    }
    TextBuffersTrim();
    PropContextSet(nullptr);
    return 0;
}
