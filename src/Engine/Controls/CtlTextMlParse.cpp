// The mark-up parser and layout: tags, parameters, reports, the tag stack and the pen.
#include <algorithm>
#include <climits>
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/TokenTable.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"

namespace {

// A tag's bare number. kTags joins it with the open or close bits and Tag() masks them off again,
// so 0 (<br) is a valid number and none may reach 0x40000000.
enum Tag : int {
    TAG_BRX = 1,
    TAG_BR = 0,
    TAG_IMG = 2,
    TAG_P = 3,
    TAG_QUOTE = 4,
    TAG_A = 5,
    TAG_B = 6,
    TAG_C = 7,
    TAG_FONT = 8,
    TAG_INDENT = 9,
    TAG_LI = 10,
    TAG_U = 11,
    TAG_S = 12,
};
constexpr int TAG_OPEN = 0x40000000;
// Holds the open bit plus one more, so a closing tag is recognised only by comparing the whole
// pattern. A plain non-zero test would accept opening tags too: 0x40000000 & 0xC0000000 is
// 0x40000000.
constexpr int TAG_CLOSE = (int)0xC0000000;
constexpr int TAG_ID_MASK = 0x3FFFFFFF;

// Each value is an index into kParamKinds and also a bit number in the masks of TagParams, so the
// order is tied to that table and 32 parameters are the limit.
enum Param : unsigned {
    PARAM_HALIGN,
    PARAM_ART_SIZE,
    PARAM_CONSUME_V,
    PARAM_FILE_ID,
    PARAM_COLOR,
    PARAM_SIZE,
    PARAM_HOVER_COLOR,
    PARAM_TEXT_FLOW,
    PARAM_VIEW_POS,
    PARAM_VIEW_SIZE,
    PARAM_VALUE,
    PARAM_TEXT,
    TAG_PARAMS,
};
// KIND_UNSIGNED and KIND_COLOR go through the same converter and differ only in the error
// reported, so the colour of <c=@Quest can arrive as a plain PARAM_VALUE.
enum Kind { KIND_ALIGN, KIND_COORD, KIND_UNSIGNED, KIND_COLOR, KIND_TEXT };
// Listed in the order of Param. An entry missing at the end would silently become KIND_ALIGN, the
// zero value.
constexpr Kind kParamKinds[TAG_PARAMS] = {KIND_ALIGN, KIND_COORD, KIND_UNSIGNED, KIND_UNSIGNED,
                                          KIND_COLOR, KIND_COORD, KIND_COLOR,    KIND_UNSIGNED,
                                          KIND_COORD, KIND_COORD, KIND_UNSIGNED, KIND_TEXT};
enum Align : unsigned { ALIGN_CENTER = 1, ALIGN_LEFT = 2, ALIGN_RIGHT = 3 };

// A field counts only when its bit is set in mask. Otherwise it is zero, or the half-read value of
// a coordinate that failed, so users test the mask first and then apply their own default.
struct TagParams {
    unsigned mask;   // given
    // Lets Rebuild() tell a <c without a value from one whose value could not be read. A parameter
    // can have both bits set, when a second copy is readable after the first failed; mask then
    // takes precedence.
    unsigned failed; // given but unreadable
    Vec2 artSize;
    unsigned align;
    unsigned consumeV;
    unsigned fileId;
    unsigned textFlow;
    uint32_t color;
    Vec2 size;
    uint32_t hoverColor;
    Vec2 viewPos;
    Vec2 viewSize;
    unsigned value;
    char16_t text[CTLTEXTML_LINK_TEXT];
};

// One open tag on Markup's stack. The id keeps its open bit, so it is masked with TAG_ID_MASK
// before any comparison.
struct TagRecord {
    int id;
    TagParams params;
};

const TokenTableItem kTags[] = {
    {u"<brx", TAG_BRX | TAG_OPEN},     {u"<br", TAG_BR | TAG_OPEN},         {u"<img", TAG_IMG | TAG_OPEN},
    {u"<p", TAG_P | TAG_OPEN},         {u"<quote", TAG_QUOTE | TAG_OPEN},   {u"<a", TAG_A | TAG_OPEN},
    {u"</a", TAG_A | TAG_CLOSE},       {u"<b", TAG_B | TAG_OPEN},           {u"</b", TAG_B | TAG_CLOSE},
    {u"<c", TAG_C | TAG_OPEN},         {u"</c", TAG_C | TAG_CLOSE},         {u"<font", TAG_FONT | TAG_OPEN},
    {u"</font", TAG_FONT | TAG_CLOSE}, {u"<indent", TAG_INDENT | TAG_OPEN}, {u"</indent", TAG_INDENT | TAG_CLOSE},
    {u"<li", TAG_LI | TAG_OPEN},       {u"</li", TAG_LI | TAG_CLOSE},       {u"<u", TAG_U | TAG_OPEN},
    {u"</u", TAG_U | TAG_CLOSE},       {u"<s", TAG_S | TAG_OPEN},           {u"</s", TAG_S | TAG_CLOSE},
};
// The bare "=" is the value straight after a tag keyword: in <img=3 the keyword ends before the
// "=", and this entry reads the 3 as PARAM_VALUE.
const TokenTableItem kParams[] = {
    {u"halign=", PARAM_HALIGN},          {u"artSize=", PARAM_ART_SIZE},   {u"consumeV=", PARAM_CONSUME_V},
    {u"fileId=", PARAM_FILE_ID},         {u"color=", PARAM_COLOR},        {u"size=", PARAM_SIZE},
    {u"hoverColor=", PARAM_HOVER_COLOR}, {u"textFlow=", PARAM_TEXT_FLOW}, {u"viewPos=", PARAM_VIEW_POS},
    {u"viewSize=", PARAM_VIEW_SIZE},     {u"text=", PARAM_TEXT},          {u"=", PARAM_VALUE},
};
const TokenTableItem kAligns[] = {{u"center", ALIGN_CENTER}, {u"left", ALIGN_LEFT}, {u"right", ALIGN_RIGHT}};
struct NamedColor {
    const char16_t* name;
    uint32_t color;
};
const NamedColor kColors[] = {
    {u"CinName", 0xFFFFD373},       {u"ItemBonus", 0xFFA0F5F8},    {u"ItemCommon", 0xFFFFFFFF},
    {u"ItemAssign", 0xFF6CC16D},    {u"ItemEnhance", 0xFFA0F5F8},  {u"ItemCustom", 0xFFA0A0A0},
    {u"ItemUncommon", 0xFFB38AEC},  {u"ItemRestrict", 0xFFF67D4D}, {u"ItemRare", 0xFFFFD24F},
    {u"ItemSell", 0xFFFFFF00},      {u"ItemUnique", 0xFF00FF00},   {u"Label", 0xFFFFEAB8},
    {u"ItemUniquePvp", 0xFFED1C24}, {u"Quest", 0xFF00FF00},        {u"ItemDull", 0xFFA0A0A0},
    {u"SkillDull", 0xFFA0A0A0},     {u"ItemBasic", 0xFFFFFFFF},    {u"Warning", 0xFFED0002},
};

struct Bullet {
    Vec2 artSize, viewPos, viewSize, offset;
    HGrMaterial material;
};

// Keyword tables: built once, then only read.
struct Tables {
    CTokenTable tags, params, aligns, colors;
    Tables() {
        TokenTableInit(&tags, std::size(kTags), kTags);
        TokenTableInit(&params, std::size(kParams), kParams);
        TokenTableInit(&aligns, std::size(kAligns), kAligns);
        // The table keeps the list.
        static TokenTableItem items[std::size(kColors)];
        // The number stored with a name is its index in kColors; ConvertParamUnsigned turns it
        // back into the colour.
        for (unsigned i = 0; i < std::size(kColors); ++i)
            items[i] = {kColors[i].name, (int)i};
        TokenTableInit(&colors, std::size(kColors), items);
    }
};
// Built on the first call; the static local makes sure that construction happens once.
const Tables& T() {
    static const Tables tables;
    return tables;
}
// The UI's bullet art.
Bullet s_bullet = {{16, 16}, {0, 0}, {16, 16}, {0, 3}, nullptr};

constexpr unsigned REPORT_CHARS = 1024;
constexpr uint32_t TEXTURE_FLAGS = 48;
constexpr uint32_t MATERIAL_FLAGS = 0x20003e0;
constexpr uint32_t BULLET_TEX_FLAGS = 18;
constexpr unsigned NAME_CHARS = 80;
constexpr unsigned MAX_OPEN_TAGS = 256;

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}
// The terminator ends a tag just as '>' does, so a scan that stops here cannot run past the text
// when a tag is left unclosed.
bool Ends(char16_t c) {
    return !c || c == u'>';
}

// Writes at *at and moves it on, so calls can be chained. What does not fit is dropped, and the
// buffer stays terminated with at most 1023 characters.
void Append(char16_t* buffer, unsigned* at, const char16_t* text) {
    while (*text && *at + 1 < REPORT_CHARS)
        buffer[(*at)++] = *text++;
    buffer[*at] = 0;
}

// One report: the message, its example, the offending text, cut after the first '>'.
void Report(const char16_t* message, const char16_t* example, bool exampleStop, const char16_t* context,
            bool full = false) {
    char16_t buffer[REPORT_CHARS];
    unsigned at = 0;
    buffer[0] = 0;
    Append(buffer, &at, message);
    if (example) {
        Append(buffer, &at, u" ");
        Append(buffer, &at, example);
        if (exampleStop) Append(buffer, &at, u".");
    }
    // With full set, the message already ends in its own context label, so only the opening quote
    // is added.
    Append(buffer, &at, full ? u"\"" : u" Context: \"");
    Append(buffer, &at, context);
    Append(buffer, &at, u"\".");
    // The context passed in is the whole rest of the text, so this cut leaves just the faulty tag.
    // As at is 1023 at most, i + 1 stays inside the buffer.
    for (unsigned i = 0; i < at; ++i) {
        if (buffer[i] == u'>') {
            buffer[i + 1] = 0;
            break;
        }
    }
    // The report goes in as an argument, not as the format, since a percent sign in a player's
    // text would otherwise be read as a conversion.
    LogMsg(LOG_TYPE_ERROR, u"%s", buffer);
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// A name up to a blank or the tag's end, into at most NAME_CHARS characters; false when longer.
bool ReadName(const char16_t** cursor, char16_t (&name)[NAME_CHARS + 1]) {
    const char16_t* p = *cursor;
    unsigned count = 0;
    while (!Ends(*p) && !IsBlank(*p)) {
        // The array has one place more for the terminator, so a name of exactly 80 characters
        // passes. On a longer one the cursor stays where it was.
        if (count == NAME_CHARS) return false;
        name[count++] = *p++;
    }
    name[count] = 0;
    *cursor = p;
    // An empty name is refused too, as when a blank directly follows the '@'.
    return count != 0;
}

// Coordinates read their values without the separator check: ',' divides them.
bool ConvertParamUnsigned(const char16_t** cursor, const char16_t* context, uint32_t* value, bool separators = true) {
    // Accepts #RRGGBB, '@' with a colour name, '$' with a text style name, 0x with hex digits, or
    // decimal digits. The cursor moves only on success, so a caller can skip the bad value from
    // its start.
    const char16_t* p = *cursor;
    if (*p == u'#') {
        uint32_t rgb = 0;
        // HexDigit refuses the terminator, so a text that is too short ends the loop before
        // anything behind it is read. #32F00d becomes 0xFF32F00D; this form always has full alpha.
        for (unsigned i = 1; i <= 6; ++i) {
            int digit = HexDigit(p[i]);
            if (digit < 0) {
                Report(u"CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text that "
                       u"should be a set of six hex digits. Both upper and lower case letters are accepted. Example "
                       u"of a correct number:",
                       u"\"#32F00d\"", true, context);
                return false;
            }
            rgb = rgb << 4 | (uint32_t)digit;
        }
        *value = 0xFF000000 | rgb;
        *cursor = p + 7;
        return true;
    }
    if (*p == u'@' || *p == u'$') {
        const char16_t* q = p + 1;
        char16_t name[NAME_CHARS + 1];
        if (!ReadName(&q, name)) return false;
        if (*p == u'@') {
            int index;
            if (!TokenTableFind(&T().colors, name, &index)) return false;
            *value = kColors[index].color;
        } else {
            int style = FrameTextStyleFind(name);
            if (style < 0) return false;
            *value = (uint32_t)style;
        }
        *cursor = q;
        return true;
    }
    uint64_t number = 0;
    unsigned digits = 0;
    if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) {
        p += 2;
        // Eight digits fill the 32 bits. A ninth is left unread, and ConvertParamSeries then meets
        // it as the start of a parameter name. A lone 0x has no digits and fails below.
        for (int digit; digits < 8 && (digit = HexDigit(*p)) >= 0; ++p, ++digits)
            number = number << 4 | (unsigned)digit;
    } else {
        // Clamping at each step keeps the 64-bit product from overflowing however many digits
        // follow, and a huge number ends at 0xFFFFFFFF instead of wrapping round to a small,
        // valid-looking index.
        for (; *p >= u'0' && *p <= u'9'; ++p, ++digits)
            number = std::min<uint64_t>(number * 10 + (unsigned)(*p - u'0'), 0xFFFFFFFF);
    }
    if (!digits) return false;
    // This is a warning, not a failure: 1,234 yields 1, the part before the separator.
    if (separators && (*p == u',' || *p == u'.')) {
        Report(u"CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside of text "
               u"for an unsigned integer. If this is because of a numerical substitution being made during text "
               u"decoding, please use \"[nosep]\" to remove these digit serperators.",
               nullptr, false, context);
        // The digits after the separator belong to the same number: they are not a parameter.
        while (!Ends(*p) && !IsBlank(*p))
            ++p;
    }
    *value = (uint32_t)number;
    *cursor = p;
    return true;
}

void SkipBlanks(const char16_t** p) {
    while (IsBlank(**p))
        ++*p;
}

bool ConvertParamCoordinateFloat(const char16_t** cursor, const char16_t* context, Vec2* value) {
    // For (200, 100) the first pass of the loop reads 200 into x; the second steps over the comma
    // and the blank and reads 100 into y. On failure the cursor stays, though x may already be
    // set.
    const char16_t* p = *cursor;
    *value = {0, 0};
    if (*p != u'(') {
        Report(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left parenthesis. "
               u"Example:",
               u"\"(200, 100)\"", true, context);
        return false;
    }
    ++p;
    float* out[2] = {&value->x, &value->y};
    for (unsigned i = 0; i < 2; ++i) {
        SkipBlanks(&p);
        if (i) {
            if (*p != u',') {
                Report(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, but "
                       u"could not be found.",
                       nullptr, false, context);
                return false;
            }
            ++p;
            SkipBlanks(&p);
        }
        uint32_t number;
        // The digit test comes first because ConvertParamUnsigned alone would also accept the '#',
        // '@' and '$' forms. A sign fails here as well, so coordinates are never negative.
        if (*p < u'0' || *p > u'9' || !ConvertParamUnsigned(&p, context, &number, false)) {
            char16_t message[256];
            StrPrintf(message, 256,
                      u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but only %u "
                      u"dimension(s) could be parsed out.",
                      2u, i);
            Report(message, nullptr, false, context);
            return false;
        }
        *out[i] = (float)number;
    }
    SkipBlanks(&p);
    if (*p != u')') {
        char16_t message[256];
        StrPrintf(message, 256,
                  u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but the "
                  u"coordinate's end was not found after %u dimensions were parsed out.",
                  2u, 2u);
        Report(message, nullptr, false, context);
        return false;
    }
    *cursor = p + 1;
    return true;
}

// Reads the value behind a parameter's '=' into its field. It leaves the masks alone:
// ConvertParamSeries records success or failure and skips what is left of a bad value.
bool ConvertParam(Param param, const char16_t** cursor, const char16_t* context, TagParams* out) {
    switch (kParamKinds[param]) {
    case KIND_ALIGN: {
        char16_t name[NAME_CHARS + 1];
        int align;
        // ReadName has already passed an unknown name, so the caller's skip to the next blank or
        // end stops at once.
        if (!ReadName(cursor, name) || !TokenTableFind(&T().aligns, name, &align)) {
            Report(u"CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected.", nullptr, false, context);
            return false;
        }
        out->align = (unsigned)align;
        return true;
    }
    case KIND_COORD: {
        Vec2* value = param == PARAM_ART_SIZE   ? &out->artSize
                      : param == PARAM_SIZE     ? &out->size
                      : param == PARAM_VIEW_POS ? &out->viewPos
                                                : &out->viewSize;
        if (ConvertParamCoordinateFloat(cursor, context, value)) return true;
        Report(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected.", nullptr, false, context);
        return false;
    }
    case KIND_UNSIGNED:
    case KIND_COLOR: {
        uint32_t value;
        if (!ConvertParamUnsigned(cursor, context, &value)) {
            Report(kParamKinds[param] == KIND_COLOR
                       ? u"CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected."
                       : u"CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected.",
                   nullptr, false, context);
            return false;
        }
        switch (param) {
        case PARAM_CONSUME_V: out->consumeV = value; break;
        case PARAM_FILE_ID: out->fileId = value; break;
        case PARAM_COLOR: out->color = value; break;
        case PARAM_HOVER_COLOR: out->hoverColor = value; break;
        case PARAM_TEXT_FLOW: out->textFlow = value; break;
        // PARAM_VALUE is the only numeric parameter left for this case.
        default: out->value = value; break;
        }
        return true;
    }
    case KIND_TEXT: {
        // The text runs to the tag's end, blanks included, so text= swallows any parameter written
        // after it and has to come last.
        const char16_t* p = *cursor;
        unsigned count = 0;
        while (!Ends(p[count]) && count < CTLTEXTML_LINK_TEXT)
            ++count;
        if (!Ends(p[count])) {
            Report(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid text param.", nullptr, false, context);
            return false;
        }
        // Exactly 128 characters are accepted but lose the last one to the terminator: count goes
        // from 128 to 127 and the loop below steps over the remaining character. From 129 on the
        // parameter is refused above.
        count = std::min(count, CTLTEXTML_LINK_TEXT - 1);
        MemCopy(out->text, p, count * sizeof(char16_t));
        out->text[count] = 0;
        *cursor = p + count;
        while (!Ends(**cursor))
            ++*cursor;
        return true;
    }
    }
    return false;
}

// The parameters after a tag keyword, up to and past the tag's '>' (or to the text's end, which closes it).
void ConvertParamSeries(const char16_t** cursor, const char16_t* context, TagParams* out) {
    const char16_t* p = *cursor;
    for (;;) {
        SkipBlanks(&p);
        if (Ends(*p)) break;
        int param;
        const char16_t* start = p;
        if (!TokenTableMatch(&T().params, &p, &param)) {
            Report(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected.", nullptr, false, context);
            // Without this skip the same bad name would be met again on every turn of the loop.
            while (!Ends(*p) && !IsBlank(*p))
                ++p;
            continue;
        }
        ASSERT((unsigned)param < TAG_PARAMS);
        unsigned bit = 1u << param;
        // The first readable copy wins. The bit is set only on success, so a copy that failed does
        // not block a later good one.
        if (out->mask & bit) {
            Report(u"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full "
                   u"Context: ",
                   nullptr, false, context, true);
            // The ignored value is still parsed, into a throwaway, to get past it properly: a
            // coordinate such as (32, 32) contains a blank, where a plain skip would stop halfway.
            TagParams ignored = {};
            if (!ConvertParam((Param)param, &p, start, &ignored)) {
                while (!Ends(*p) && !IsBlank(*p))
                    ++p;
            }
            continue;
        }
        if (ConvertParam((Param)param, &p, context, out)) {
            out->mask |= bit;
        } else {
            out->failed |= bit;
            while (!Ends(*p) && !IsBlank(*p))
                ++p;
        }
    }
    if (*p == u'>') ++p;
    *cursor = p;
}

// An image with text beside it. Entries form a stack: each one saves the edges as the earlier ones
// had left them, so they are undone newest first.
struct Float {
    float bottom;
    float left, right; // the area's edges before it
};

// The state of one layout pass. The outer Run() walks the text, Tag() handles one tag, and the
// inner Run() hands plain text to the callback. As y grows upwards, area.y1 is the top of the free
// space and moves down, and pen is an offset from the area's top left.
struct Markup {
    const CtlTextMlLayout& in;
    CtlTextMlState state;
    // Open tags in the order they were met. The state is derived from them and is out of date
    // while dirty is set.
    TArray<TagRecord> stack;
    bool dirty = false;
    MathRect area;
    float pen[2] = {0, 0};
    // indentStep stays at three of the layout's initial line heights, so a font change inside an
    // indented part cannot make the shift back differ from the shift in.
    float lineHeight, pitch, indentStep;
    TArray<Float> floats;
    bool started = false;
    MathRect bounds = {};

    explicit Markup(const CtlTextMlLayout& layout) : in(layout), state(*layout.base), area(layout.area) {
        SetLineHeight(layout.lineHeight);
        indentStep = 3 * layout.lineHeight;
    }

    void SetLineHeight(float height) {
        lineHeight = height;
        pitch = height + 2;
    }
    float LineTop() const { return area.y1 + pen[1]; }

    void Cover(const MathRect& rect) {
        // The first rectangle replaces the zeroed one; merging with that would stretch the bounds
        // to the origin.
        if (!started) {
            bounds = rect;
            started = true;
            return;
        }
        bounds.x0 = std::min(bounds.x0, rect.x0);
        bounds.y0 = std::min(bounds.y0, rect.y0);
        bounds.x1 = std::max(bounds.x1, rect.x1);
        bounds.y1 = std::max(bounds.y1, rect.y1);
    }

    // Replays the open tags over the defaults. Tags may close out of order, a <b before the <c
    // opened inside it, so taking back a single change would not do. Where two tags set the same
    // thing, the later one wins.
    void Rebuild() {
        unsigned indent = state.indentLevel;
        state = *in.base;
        for (unsigned i = 0; i < stack.Count(); ++i) {
            const TagRecord& tag = stack[i];
            const TagParams& p = tag.params;
            switch (tag.id & TAG_ID_MASK) {
            case TAG_A:
                state.inLink = 1;
                // The shift binds tighter than the &, so this tests the parameter's bit in the
                // mask.
                state.linkId = p.mask & 1u << PARAM_VALUE ? (int)p.value : -1;
                if (p.mask & 1u << PARAM_COLOR) {
                    state.linkColor = p.color;
                    uint32_t hover = p.color & 0xFF000000;
                    // Adds 30 to each channel, up to 255, and keeps the alpha. A link colour of
                    // 0xFF64BEEB gives 0xFF82DCFF: 100 becomes 130, 190 becomes 220, and 235 stops
                    // at 255.
                    for (unsigned shift = 0; shift < 24; shift += 8)
                        hover |= std::min(((p.color >> shift) & 0xFF) + 30, 255u) << shift;
                    state.linkHoverColor = hover;
                }
                // Comes after the derived colour, so an explicit hoverColor= wins whatever its
                // place in the tag.
                if (p.mask & 1u << PARAM_HOVER_COLOR) state.linkHoverColor = p.hoverColor;
                // Without text= the string is emptied, so a link inside another does not take over
                // the outer one's text.
                StrCopy(state.linkText, p.mask & 1u << PARAM_TEXT ? p.text : u"", CTLTEXTML_LINK_TEXT);
                break;
            case TAG_B: state.fontFlags |= 1; break;
            case TAG_U: state.fontFlags |= 0x100; break;
            case TAG_S: state.fontFlags |= 0x80; break;
            case TAG_C:
                // An unreadable colour leaves the colour as it was.
                if (p.mask & 1u << PARAM_VALUE)
                    state.textColor = p.value;
                else if (!(p.failed & 1u << PARAM_VALUE))
                    state.textColor = 0xFFFFFFFF;
                break;
            case TAG_FONT:
                if (p.mask & 1u << PARAM_VALUE)
                    state.textStyle = (int)p.value;
                else if (!(p.failed & 1u << PARAM_VALUE))
                    state.textStyle = -1;
                break;
            case TAG_INDENT:
            case TAG_LI: ++state.indentLevel; break;
            }
        }
        // area.x0 already holds the old level's indent, so only the difference is applied. It is
        // taken in float because going from level 1 to 0 must give -1, not a wrapped unsigned
        // number.
        area.x0 += ((float)state.indentLevel - (float)indent) * indentStep;
        dirty = false;
    }

    // The drop is measured from the top of the pen's current line, not from the area's top. The
    // pen is reset before the floats are checked, because LineTop() adds it in.
    void NewLine(float drop) {
        float top = LineTop();
        area.y1 = top - drop;
        pen[0] = pen[1] = 0;
        EndPassedFloats();
    }

    void EndFloats() {
        // Runs backwards so that the oldest entry is applied last and restores the edges from
        // before the first float.
        for (unsigned i = floats.Count(); i-- > 0;) {
            area.x0 = floats[i].left;
            area.x1 = floats[i].right;
        }
        floats.Trunc(0);
    }
    // Text that went below every float takes the area's whole width again.
    void EndPassedFloats() {
        float top = LineTop();
        // Only the newest entry is tested: an older float that ends higher up stays until the
        // newer one is passed, because the saved edges nest. A line that starts exactly at the
        // bottom already counts as below the image.
        while (floats.Count() && top <= floats[floats.Count() - 1].bottom) {
            area.x0 = floats[floats.Count() - 1].left;
            area.x1 = floats[floats.Count() - 1].right;
            floats.Trunc(floats.Count() - 1);
        }
    }
    float FloatBottom() const {
        // With y growing upwards the maximum is the float that ends first, and text beside several
        // floats may go no lower than that. Without floats it is the layout's own bottom.
        float bottom = in.area.y0;
        for (unsigned i = 0; i < floats.Count(); ++i)
            bottom = std::max(bottom, floats[i].bottom);
        return bottom;
    }

    // False when the layout is full.
    bool Run(const char16_t* text, unsigned count) {
        // Makes two passes at most: text left over beside floats gets a second try after
        // EndFloats(), while text left over without floats means that the layout is full.
        while (count) {
            float bottom = FloatBottom();
            // The + 2 is there because the last line needs no gap below it. With a line height of
            // 14 the pitch is 16, and a space of 46 gives 48 / 16 = 3 lines. The comparison keeps
            // a negative space out of the unsigned cast.
            unsigned lines = area.y1 > bottom ? (unsigned)((area.y1 - bottom + 2) / pitch) : 0;
            CtlTextMlSnippet snippet = {
                &state, {area.x0, area.y1 - (float)lines * pitch, area.x1, area.y1}, pen, nullptr, text, count};
            MathRect covered = {};
            snippet.bounds = &covered;
            unsigned used = lines ? in.snippetProc(in.context, snippet) : 0;
            // A larger answer would wrap count round and send the text pointer past the piece.
            if (used > count) FATAL("outputSnippetCharCount <= idealSnippetCharCount");
            if (pen[1] > 0) FATAL("offset->y <= 0");
            if (used) Cover(covered);
            if (used && text[used - 1] == u'\n') NewLine(pitch);
            text += used;
            count -= used;
            if (!count) return true;
            // The new top is the lower of two heights: the end of the lines already set, where a
            // started line counts as a full pitch, and the floats' bottom.
            if (floats.Count()) {
                // The text reached the floats' bottom: continue below them with the whole width.
                area.y1 = std::min(area.y1 + pen[1] - (pen[0] > 0 ? pitch : 0), bottom);
                pen[0] = pen[1] = 0;
                EndFloats();
                continue;
            }
            return false;
        }
        return true;
    }

    // drop is how far the next line moves down, grow the height added to the bounds. With a line
    // height of 14, <br drops 14 and covers 16, and <p drops 28 and covers 32. The rectangle has
    // no width of its own.
    void Break(float drop, float grow) {
        float top = LineTop();
        Cover({area.x0, top - grow, area.x0, top});
        NewLine(drop);
    }

    // All checks come before the placing: a warning carries on with a default, an error leaves
    // without drawing or moving the pen. An index wins over a file id.
    void Image(const TagParams& p, const char16_t* context) {
        bool index = p.mask & 1u << PARAM_VALUE, file = p.mask & 1u << PARAM_FILE_ID;
        if (index && file)
            Report(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify both an image index and a "
                   u"file ID. Only one will be used.",
                   nullptr, false, context);
        if (!index && !file) {
            Report(u"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must be "
                   u"specified. Examples:",
                   u"\"img=3\" or \"img fileId=1337\"", true, context);
            return;
        }
        // Keeps the callback from ever getting an index outside the control's images.
        if (index && p.value >= in.imageCount) {
            char16_t message[256];
            StrPrintf(message, 256,
                      u"CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is %u, but only %u image "
                      u"filenames have been specified (max image index = %u).",
                      p.value, in.imageCount, in.imageCount - 1);
            Report(message, nullptr, false, context);
            return;
        }
        if ((p.mask & 1u << PARAM_VIEW_SIZE) && !(p.mask & 1u << PARAM_ART_SIZE))
            Report(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify a view size without also "
                   u"specifying the artwork size.",
                   nullptr, false, context);
        if (!(p.mask & 1u << PARAM_SIZE)) {
            Report(u"CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified. "
                   u"Example:",
                   u"\"size=(32,32)\"", false, context);
            return;
        }
        Vec2 size = p.size;
        // Both defaults are the placement size, so an image given only size=(32,32) shows a 32 by
        // 32 view of art taken to be 32 by 32.
        Vec2 art = p.mask & 1u << PARAM_ART_SIZE ? p.artSize : size;
        Vec2 view = p.mask & 1u << PARAM_VIEW_SIZE ? p.viewSize : size;
        if (size.x <= 0 || size.y <= 0 || art.x <= 0 || art.y <= 0 || view.x <= 0 || view.y <= 0) {
            Report(u"CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions greater than zero.",
                   nullptr, false, context);
            return;
        }
        // Without a default archive a file id counts as missing. Indexed images skip this test.
        if (!index && !(FileHasDefaultArchive() && FileExistsId(nullptr, p.fileId, 0))) {
            char16_t message[160];
            StrPrintf(message, 160,
                      u"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID %u does not exist in "
                      u"this client's archive.",
                      p.fileId);
            Report(message, nullptr, false, context);
            return;
        }
        // An image does not share a line with text that is already there.
        if (pen[0] > 0) NewLine(pitch);
        float top = LineTop();
        unsigned align = p.mask & 1u << PARAM_HALIGN ? p.align : ALIGN_LEFT;
        float x = align == ALIGN_CENTER  ? (area.x0 + area.x1 - size.x) / 2
                  : align == ALIGN_RIGHT ? area.x1 - size.x
                                         : area.x0;
        if (in.imageProc) {
            CtlTextMlImage image = {&state,
                                    index ? (int)p.value : -1,
                                    index ? 0 : p.fileId,
                                    nullptr,
                                    {x, top - size.y},
                                    size,
                                    art,
                                    p.mask & 1u << PARAM_VIEW_POS ? p.viewPos : Vec2{0, 0},
                                    view};
            in.imageProc(in.context, image);
        }
        Cover({x, top - size.y, x + size.x, top});
        // Text flows beside the image unless textFlow=0 is given; a centred image never has text
        // beside it.
        bool flow = !(p.mask & 1u << PARAM_TEXT_FLOW) || p.textFlow;
        if (align == ALIGN_CENTER || !flow) {
            NewLine(size.y);
            return;
        }
        // Must come before the edges are narrowed, as the entry keeps them for the way back.
        floats.Add({top - size.y, area.x0, area.x1});
        if (align == ALIGN_LEFT)
            area.x0 += size.x;
        else
            area.x1 -= size.x;
        // The next line then starts exactly at the float's bottom, so NewLine() takes the float
        // off again and gives back the edges from before the image.
        if ((p.mask & 1u << PARAM_CONSUME_V) && p.consumeV) NewLine(size.y);
    }

    void ListItem(const TagParams& p) {
        // pen[1] < 0 also catches a pen that is back at the left edge but on a lower line.
        if (pen[0] > 0 || pen[1] < 0) NewLine(pitch);
        const Bullet& bullet = s_bullet;
        // size= changes only the size on screen; the view into the art stays the bullet's own.
        Vec2 size = p.mask & 1u << PARAM_SIZE ? p.size : bullet.viewSize;
        // The bullet is never added to the bounds, so measuring without an image callback gives
        // the same result as drawing.
        if (!in.imageProc) return;
        // With a line height of 14, a bullet 16 wide and no x offset, its left edge lies 16 + 7 =
        // 23 to the left of the item's text, within the indent step of 42.
        float top = LineTop();
        // The area's left edge already holds the item's own indent step.
        CtlTextMlImage image = {
            &state,
            -1,
            0,
            bullet.material,
            {area.x0 - size.x - 0.5f * lineHeight + bullet.offset.x, top - size.y + bullet.offset.y},
            size,
            bullet.artSize,
            bullet.viewPos,
            bullet.viewSize};
        // The material is s_bullet's own handle, which the next CtlTextMlSetBulletImage closes.
        in.imageProc(in.context, image);
    }

    // Starts on the '<' and leaves the cursor behind the '>' or on the terminator, so Run() gets
    // further with every tag, even an unknown one.
    void Tag(const char16_t** cursor) {
        const char16_t* start = *cursor;
        const char16_t* p = start;
        int id;
        if (!TokenTableMatch(&T().tags, &p, &id)) {
            Report(u"CtlTextMl::Markup() ERROR: Invalid tag name detected.", nullptr, false, start);
            while (!Ends(*p))
                ++p;
            *cursor = *p ? p + 1 : p;
            return;
        }
        TagRecord tag = {id, {}};
        ConvertParamSeries(&p, start, &tag.params);
        *cursor = p;
        int kind = id & TAG_ID_MASK;
        if ((id & TAG_CLOSE) == TAG_CLOSE) {
            // Removes the newest open tag of this kind only. Tags opened after it stay open and
            // keep their order, which Rebuild() depends on. A closing tag without a partner does
            // nothing.
            for (unsigned i = stack.Count(); i-- > 0;) {
                if ((stack[i].id & TAG_ID_MASK) == kind) {
                    stack.DeleteOrdered(i);
                    dirty = true;
                    break;
                }
            }
            return;
        }
        switch (kind) {
        // Breaks, images and quotes act at once and never go on the stack, so they have no closing
        // form.
        case TAG_BR: Break(lineHeight, pitch); return;
        case TAG_BRX: Break(FrameSnapToPixel(1.5f * lineHeight), FrameSnapToPixel(1.5f * pitch)); return;
        case TAG_P: Break(2 * lineHeight, 2 * pitch); return;
        case TAG_IMG: Image(tag.params, start); return;
        case TAG_QUOTE: {
            // The rest of the text, or as much of it as the value says: counted no further than that.
            const unsigned limit = tag.params.mask & 1u << PARAM_VALUE ? tag.params.value : UINT_MAX;
            unsigned count = 0;
            while (count < limit && p[count])
                ++count;
            // Run() takes these characters as they are, '<' included: after <quote=3 a bold tag of
            // three characters is shown, not obeyed.
            quote = count;
            return;
        }
        }
        // Each piece rebuilds the state from the open tags: hostile text must not make that unbounded.
        if (stack.Count() == MAX_OPEN_TAGS) return;
        stack.Add(tag);
        dirty = true;
        // The bullet is placed right now, so the item's indent must already be in the area rather
        // than wait for the next piece.
        if (kind == TAG_LI) {
            Rebuild();
            ListItem(tag.params);
        }
    }

    // The length of the literal run that the next turn of Run() lays out; 0 when there is none.
    unsigned quote = 0;

    void Run() {
        const char16_t* p = in.text;
        while (*p) {
            if (state.textStyle != -1) SetLineHeight(FrameTextStyleGetHeight((unsigned)state.textStyle));
            if (dirty) Rebuild();
            // Rebuild() may have changed the style, so the height is taken again before the text
            // or break that uses it.
            if (state.textStyle != -1) SetLineHeight(FrameTextStyleGetHeight((unsigned)state.textStyle));
            if (quote || *p != u'<') {
                unsigned count = 0;
                if (quote) {
                    count = quote;
                    quote = 0;
                } else {
                    while (p[count] && p[count] != u'<')
                        ++count;
                }
                // False means that no room is left, and the rest of the text is dropped with its
                // tags and images.
                if (!Run(p, count)) break;
                p += count;
                continue;
            }
            Tag(&p);
        }
        if (in.bounds && started) {
            // A caller's rectangle that is empty both ways is replaced, not merged, so zeroed
            // bounds come back as exactly the text's extent. When nothing was covered it is left
            // untouched.
            if (in.bounds->x0 >= in.bounds->x1 && in.bounds->y0 >= in.bounds->y1)
                *in.bounds = bounds;
            else
                *in.bounds = {std::min(in.bounds->x0, bounds.x0), std::min(in.bounds->y0, bounds.y0),
                              std::max(in.bounds->x1, bounds.x1), std::max(in.bounds->y1, bounds.y1)};
        }
    }
};

} // namespace

CtlTextMlState CtlTextMlBaseState() {
    // What stays zero is meaningful too: not in a link, no indent, no font flags, and the text
    // style's own colour.
    CtlTextMlState state = {};
    state.linkId = -1;
    state.linkColor = 0xFF64BEEB;
    state.linkValue = 256;
    state.linkHoverColor = 0xFF78D2FF;
    state.textStyle = -1;
    return state;
}

HGrMaterial CtlTextMlLoadImage(const char16_t* filename, uint32_t texFlags) {
    // The caller owns the returned material. A null name or a failed load is fatal here, unlike a
    // fault in the mark-up.
    if (!filename) FATAL("filename");
    HGrTexture texture = GrTextureLoad(filename, TEXTURE_FLAGS);
    if (!texture) FATAL("texture");
    const uint32_t texOp = 7;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, MATERIAL_FLAGS, 0);
    // This handle served only to create the material.
    HandleClose(texture);
    if (!material) FATAL("material");
    return material;
}

void CtlTextMlSetBulletImage(const char16_t* filename, Vec2 artSize, Vec2 viewPos, Vec2 viewSize, Vec2 offset) {
    // Closed before the assignment below overwrites the handle, which would otherwise leak. The
    // sizes and the offset are stored even when filename is null.
    HandleCloseSafe(s_bullet.material);
    s_bullet = {artSize, viewPos, viewSize, offset, nullptr};
    if (filename) s_bullet.material = CtlTextMlLoadImage(filename, BULLET_TEX_FLAGS);
}

// base must be set as well, since Markup copies it on construction. The parser's state lives in
// that one object, so no open tag or float carries over to the next layout.
void CtlTextMlMarkup(const CtlTextMlLayout& layout) {
    if (!layout.snippetProc) FATAL("param");
    if (!layout.text) FATAL("param");
    Markup markup(layout);
    markup.Run();
}
