// The chat log's texts: colours by comm type, the channel filters' preference flags, and the rewriting of a decoded
// line into mark-up that shows what players wrote as written.
#include "Account/Cli/AccountCli.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Chat/Chat.h"
#include "Pref/Pref.h"
#include "Ui/Game/Chat/GmChatLocal.h"

namespace {

// Indexed by comm type, each entry the text colour and then the accent, which the log uses for
// links. The 15 entries cover types 0 to 14; higher ones get DEFAULT_COLORS.
constexpr GmChatColors kColors[] = {
    {0xFFE0E0E0, 0xFFFFC060}, {0xFFE0E0E0, 0xFF60A0FF}, {0xFFC0D0FF, 0xFFC0D0FF}, {0xFFFFFFFF, 0xFFFFFF80},
    {0xFFB0B0B0, 0xFFCCCCCC}, {0xFF50FFDF, 0xFF50FFDF}, {0xFFFFFFFF, 0xFFFFFFFF}, {0xFFCCCCCC, 0xFFCCCCCC},
    {0xFF50FFDF, 0xFFCCCCCC}, {0xFFE0E0E0, 0xFF00FF60}, {0xFF80FF80, 0xFF80FF80}, {0xFFE0E0E0, 0xFF80C0FF},
    {0xFFFFC4C0, 0xFFFFC0C4}, {0xFFFF9020, 0xFFFF9020}, {0xFFE0E0E0, 0xFF80C0FF},
};
constexpr GmChatColors DEFAULT_COLORS = {0xFFCCCCCC, 0xFFCCCCCC};

constexpr char16_t QUOTE[] = u"<quote>";
// The length of QUOTE without its terminator; FindQuote compares just these characters, so the
// mark is found in the middle of a text.
constexpr unsigned QUOTE_CHARS = 7;

// A text run: a view of characters that ends at its count (no terminator inside).
struct Run {
    const char16_t* chars;
    unsigned count;
};

int Find(Run run, unsigned from, char16_t c) {
    for (unsigned i = from; i < run.count; ++i)
        if (run.chars[i] == c) return (int)i;
    return -1;
}

int FindQuote(Run run) {
    // Adding the mark's length before comparing keeps MemCmp inside the run, and a run shorter
    // than 7 characters never enters the loop.
    for (unsigned i = 0; i + QUOTE_CHARS <= run.count; ++i)
        if (!MemCmp(run.chars + i, QUOTE, QUOTE_CHARS * sizeof(char16_t))) return (int)i;
    return -1;
}

void Append(TArray<char16_t>* out, const char16_t* chars, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        out->Add(chars[i]);
}

void AppendText(TArray<char16_t>* out, const char16_t* text) {
    Append(out, text, StrLen(text));
}

// "<quote=N>" and the N characters: a literal run, whatever marks it holds.
void AppendLiteral(TArray<char16_t>* out, const char16_t* chars, unsigned count) {
    if (!count) return;
    char16_t mark[24];
    StrPrintf(mark, 24, u"<quote=%d>", (int)count);
    AppendText(out, mark);
    Append(out, chars, count);
}

void Terminate(TArray<char16_t>* text) {
    text->Add(0);
}

// Step 1: paragraph marks of comm type 11 end literal runs; other comm types only drop a "<quote>" at the end.
void SplitParagraphs(unsigned commType, Run in, int quote, TArray<char16_t>* out) {
    const unsigned behind = (unsigned)quote + QUOTE_CHARS;
    if (commType != 11) {
        if (behind == in.count) {
            Append(out, in.chars, (unsigned)quote);
        } else {
            Append(out, in.chars, in.count);
        }
        return;
    }
    Append(out, in.chars, (unsigned)quote);
    unsigned start = behind;
    for (int lt; (lt = Find(in, start, u'<')) >= 0;) {
        // Any other "<" ends the scan, so it and everything behind it stay in the last run as
        // typed.
        if ((unsigned)lt + 2 >= in.count || in.chars[lt + 1] != u'p' || in.chars[lt + 2] != u'>') break;
        AppendLiteral(out, in.chars + start, (unsigned)lt - start);
        start = (unsigned)lt + 3;
    }
    if (start < in.count) {
        AppendText(out, QUOTE);
        Append(out, in.chars + start, in.count - start);
    }
}

// Step 2: "[name;code]" with a valid code becomes three links; the first bracket that is no template ends the scan.
void LinkTemplates(unsigned commType, Run in, int quote, TArray<char16_t>* out, GmChatTemplateLinks* links,
                   GmChatDisclaimerProc disclaimer, void* context) {
    Append(out, in.chars, (unsigned)quote);
    unsigned plain = (unsigned)quote + QUOTE_CHARS;
    const uint32_t nameColor = GmChatCommColors(commType).text;
    const unsigned level = PrefGetChatFilterLevel();
    // Lines of comm types 3 and 12 get no template links; their whole text goes out as one literal
    // run.
    for (unsigned pos = plain; commType != 3 && commType != 12;) {
        const int open = Find(in, pos, u'[');
        const int semi = open < 0 ? -1 : Find(in, (unsigned)open + 1, u';');
        const int close = semi < 0 ? -1 : Find(in, (unsigned)semi + 1, u']');
        // An empty name or an empty code is no template either.
        if (close < 0 || semi == open + 1 || close == semi + 1) break;
        TArray<char16_t>& pool = links->pool;
        const unsigned poolCount = pool.Count();
        // Offsets rather than pointers, because the pool may move as it grows.
        GmChatTemplateLink link = {links->links.Count() + 2, 0, poolCount, 0};
        Append(&pool, in.chars + semi + 1, (unsigned)(close - semi - 1));
        Terminate(&pool);
        link.name = pool.Count();
        Append(&pool, in.chars + open + 1, (unsigned)(semi - open - 1));
        Terminate(&pool);
        link.type = AccountCliTemplateClassifyCode(pool.Ptr() + link.code);
        if (link.type >= ACCOUNT_TEMPLATE_TYPES) {
            // Takes back the code and name just added, so the pool holds only the texts of real
            // links.
            pool.Trunc(poolCount);
            break;
        }
        // Filtered in the pool, because OnLink later passes on this same name. Its length is taken
        // only afterwards.
        ChatFilterText(pool.Ptr() + link.name, level);
        const char16_t* name = pool.Ptr() + link.name;
        AppendLiteral(out, in.chars + plain, (unsigned)open - plain);
        TArray<char16_t> note;
        disclaimer(context, link.type, &note);
        // An empty or unterminated answer gets a terminator, as AppendText needs one.
        if (!note.Count() || note.Top()) Terminate(&note);
        char16_t mark[64];
        StrPrintf(mark, 64, u"<a=%u color=@Quest>[", link.id);
        // All three links carry the same id, so a click on the disclaimer, the name or the closing
        // bracket opens the same template.
        AppendText(out, mark);
        AppendText(out, note.Ptr());
        AppendText(out, u"</a>");
        const unsigned nameChars = StrLen(name);
        StrPrintf(mark, 64, u"<a=%u color=%u><quote=%d>", link.id, nameColor, (int)nameChars);
        AppendText(out, mark);
        Append(out, name, nameChars);
        StrPrintf(mark, 64, u"</a><a=%u color=@Quest>]</a>", link.id);
        AppendText(out, mark);
        links->links.Add(link);
        pos = plain = (unsigned)close + 1;
    }
    AppendLiteral(out, in.chars + plain, in.count - plain);
}

} // namespace

GmChatColors GmChatCommColors(unsigned commType) {
    return commType < sizeof kColors / sizeof kColors[0] ? kColors[commType] : DEFAULT_COLORS;
}

bool GmChatIsCommHidden(unsigned commType) {
    return commType < 15 && !ChatIsChannelEnabled(commType);
}

void GmChatLogRewrite(unsigned commType, TArray<char16_t>* text, GmChatTemplateLinks* links,
                      GmChatDisclaimerProc disclaimer, void* context) {
    // The array's count may include the terminator or more behind it, so the run ends at the first
    // zero.
    const int end = Find({text->Ptr(), text->Count()}, 0, 0);
    Run in = {text->Ptr(), end < 0 ? text->Count() : (unsigned)end};
    int quote = FindQuote(in);
    if (quote < 0) return; // nothing a player wrote
    TArray<char16_t> split;
    SplitParagraphs(commType, in, quote, &split);
    const Run second = {split.Ptr(), split.Count()};
    quote = FindQuote(second);
    // The view in looks into this array, so it may be emptied only now that step 1 has copied
    // everything into split.
    text->Trunc(0);
    if (quote < 0)
        Append(text, second.chars, second.count);
    else
        LinkTemplates(commType, second, quote, text, links, disclaimer, context);
    Terminate(text);
    // ChatFilterText gets no length, so the text must be terminated first.
    ChatFilterText(text->Ptr(), PrefGetChatFilterLevel());
}
