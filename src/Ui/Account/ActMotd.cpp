// The message of the day on the login screen: the announcements of the file the authentication server sends
// (archive file 10) that suit the player's language and region, the seasonal ones of the calendar and the two weekly
// rotations, each a collapsible entry; the frame fades in once it has one.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Ui/Account/Act.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Ui.h"

namespace {

// Fills a scrolling list with collapsible entries and shows the frame when there is at least one.
// Rebuild does the work: it runs at creation, on a language change and on two network events, and
// starts a new list each time. It turns territory and language into a bit mask, then adds the
// file's sections that fit the mask, the open seasonal windows and the two rotation texts, in that
// order. Each goes through AddEntry as an EntryRecord to a CMotdEntry, which creates its own
// header, body and toggle. The first entry added opens by itself.
constexpr uint32_t MOTD_FILE = 10;
// TEXT_SHOWN serves as a marker: a record with this id shows its own string instead of a text
// looked up by id. TEXT_LITERAL is the text that string is put into.
constexpr TextStringId TEXT_SHOWN = 100298, TEXT_LITERAL = 8, TEXT_ANNOUNCE = 33250;
constexpr unsigned PARAM_TEXT = 7;
constexpr unsigned TOKEN_CHARS = 256;
constexpr unsigned TERRITORIES = 7; // the regions with a flag bit
constexpr uint32_t REGION_FIRST_BIT = 0x10000;
constexpr unsigned VIEW_STYLE = 0x20000, ANNOUNCE_STYLE = 8;
constexpr float PADDING = 16, FADE_SECONDS = 0.25f;
constexpr uint32_t BORDER_ART = 192406;

enum : unsigned {
    CHILD_ANNOUNCE = 0,
    CHILD_LIST = 1,
};

struct FlagToken {
    const char16_t* name;
    uint32_t value;
};
// The values must agree with ActMotdPlayerMask: a language is 1 << language, a region
// REGION_FIRST_BIT << territory. LocCHN, 0x400000, is thus territory 6, the last one with a bit.
constexpr FlagToken TOKENS[] = {
    {u"LangEnglish", 0x1},  {u"LangKorean", 0x2},    {u"LangFrench", 0x4},    {u"LangGerman", 0x8},
    {u"LangItalian", 0x10}, {u"LangSpanish", 0x20},  {u"LangCHT", 0x40},      {u"LangCHS", 0x80},
    {u"LangJPN", 0x100},    {u"LangPolish", 0x200},  {u"LangRussian", 0x400}, {u"LocAmerica", 0x10000},
    {u"LocKorea", 0x20000}, {u"LocEurope", 0x40000}, {u"LocCHT", 0x80000},    {u"LocJPN", 0x100000},
    {u"LocCHS", 0x200000},  {u"LocCHN", 0x400000},
};

// A seasonal window: month, day and hour (UTC) of its start and end; an end month before the start month lies in
// the next year.
struct Season {
    uint8_t startMonth, startDay, startHour;
    uint8_t endMonth, endDay, endHour;
    TextStringId header, body;
};
// Windows may overlap, as from 15 to 17 April, and then both are shown. The one that crosses the
// new year has a second row with the same texts from 1 January: the starts are worked out in the
// current year, so in January the December row lies ahead again.
constexpr Season SEASONS[] = {
    {1, 24, 20, 2, 7, 20, 99835, 99836},  {6, 20, 19, 7, 4, 19, 99845, 99846},    {10, 11, 19, 11, 2, 20, 99855, 99856},
    {12, 12, 20, 1, 2, 20, 99859, 99860}, {1, 1, 0, 1, 2, 20, 99859, 99860},      {3, 7, 19, 3, 21, 19, 99837, 99838},
    {4, 1, 7, 4, 2, 7, 99839, 99840},     {4, 3, 19, 4, 17, 19, 99841, 99842},    {4, 15, 19, 5, 6, 19, 99843, 79553},
    {7, 17, 19, 7, 31, 19, 99847, 99848}, {8, 18, 19, 9, 1, 19, 99849, 99850},    {9, 6, 19, 9, 20, 19, 99851, 99852},
    {10, 1, 7, 11, 1, 8, 99853, 99854},   {11, 14, 20, 11, 28, 20, 99857, 99858},
};

// ActMotdGetSeasonal writes its results without a bound, into an array its caller sizes by this
// constant, so the table must not outgrow it.
static_assert(sizeof SEASONS / sizeof *SEASONS == ACT_MOTD_SEASONS);

// The value is compared with the current rotation number. No value occurs twice within a table, so
// each table adds one entry at most, and an unlisted number adds none.
struct Rotation {
    unsigned value;
    TextStringId header, body;
};
constexpr Rotation FIRST_ROTATION[] = {
    {24, 100075, 100076},  {12, 100069, 100070},  {25, 100073, 100074},  {23, 100081, 100082},  {128, 100085, 100086},
    {129, 100079, 100080}, {130, 100071, 100072}, {131, 100077, 100078}, {132, 100083, 100084},
};
constexpr Rotation SECOND_ROTATION[] = {
    {28, 100057, 100058}, {9, 100065, 100066}, {14, 100063, 100064},
    {92, 100067, 100068}, {6, 100059, 100060}, {30, 100061, 100062},
};

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, which puts the leap day at the end of the year. January and
    // February therefore belong to the year before.
    year -= month <= 2;
    // Rounds down for negative years too; an era is 400 years or 146097 days.
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    // The days before a month counted from March: 0 for March, 31 for April, 61 for May. For
    // 2001-01-01 this gives 306 in year 0 of era 5, and the result is 730485 + 306 - 719468 =
    // 11323.
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The way back from DaysFromCivil, for the year alone. Day 11323 becomes 730791, which is era 5,
// day 306, year 0; its month index is 10, so the year is 2000 + 1 = 2001.
int64_t YearOfDays(int64_t days) {
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days passed so far, so that the division by 365 gives whole years.
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    // Month indexes 10 and 11 are January and February, which belong to the next calendar year.
    return yearOfEra + era * 400 + (monthIndex >= 10);
}

// Seconds from the program's epoch (2001-01-01 00:00 UTC).
int64_t EpochSeconds(int64_t year, unsigned month, unsigned day, unsigned hour) {
    // 20:00 on 2 January 2001 is 1 * 86400 + 20 * 3600 = 158400.
    return (DaysFromCivil(year, month, day) - DaysFromCivil(2001, 1, 1)) * 86400 + hour * 3600;
}

// A list of flag tokens (blanks and tabs between them) as its OR; false with an unknown token.
bool ParseFlags(const char16_t* list, uint32_t* value) {
    *value = 0;
    const char16_t* p = list;
    for (;;) {
        while (*p == u' ' || *p == u'\t')
            ++p;
        // An empty list ends here at once with the value 0, which sets no condition.
        if (!*p) return true;
        char16_t token[TOKEN_CHARS];
        unsigned length = 0;
        // A token that is too long is read to its end but stored only up to the size of the array,
        // so its rest is not taken for another token.
        for (; *p && *p != u' ' && *p != u'\t'; ++p)
            if (length + 1 < TOKEN_CHARS) token[length++] = *p;
        token[length] = 0;
        const FlagToken* found = nullptr;
        for (const FlagToken& t : TOKENS)
            if (!StrCmpI(t.name, token)) found = &t;
        if (!found) {
            LogMsg(LOG_TYPE_ERROR, u"Unknown flag token '%s' in MotD file", token);
            return false;
        }
        *value |= found->value;
    }
}

// What an entry frame is created with.
struct EntryRecord {
    // The strings count only where the matching id is TEXT_SHOWN; with any other id the text comes
    // from the id.
    const char16_t* header;
    const char16_t* text;
    TextStringId headerId, bodyId;
    bool first;
};

const CodedString* EntryText(TextStringId id, const char16_t* text) {
    return id == TEXT_SHOWN ? TextEncode(TEXT_LITERAL, PARAM_TEXT, text, 0u) : TextEncodeId(id);
}

enum : unsigned {
    ENTRY_CHILD_TOGGLE = 0,
    ENTRY_CHILD_HEADER = 1,
    ENTRY_CHILD_BODY = 2,
};
// Measure and layout share these numbers and must agree. With a header of 24 and a body of 100,
// the open entry has the body at 10 and the header from 120 to 144, and measures 24 + 20 + 100 +
// 10 = 154.
constexpr float ENTRY_TEXT_WIDTH = 310, ENTRY_X = 20, ENTRY_Y = 10, ENTRY_GAP = 10, TOGGLE_SIZE = 16, TOGGLE_DROP = 13,
                ENTRY_HEADER_EXTRA = 20;
constexpr uint32_t ENTRY_SOUND = 175330;
constexpr unsigned HEADER_STYLE = 0x300, BODY_STYLE = 0x301, HEADER_TEXT_FLAGS = 0x110, CURSOR_HAND = 1;
constexpr unsigned LANGUAGE_TAIWAN = 6;
constexpr unsigned LINK_CHARS = 256;
constexpr char16_t QUOTE_REST[] = u"<quote>";

// One entry of the list. m_expanded holds whether it is open: SetExpanded changes it and brings
// the body, the entry's size and the toggle into line, while layout and measure read it.
class CMotdEntry : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The data points to the creation parameter, which is itself a pointer to AddEntry's local
        // record. The record is gone after the call, so the entry must not keep its address.
        const EntryRecord& record = **(const EntryRecord* const*)data;
        // The file's header stands as it is written: the quote tag makes the rest of the text literal.
        TArray<char16_t> quoted;
        const char16_t* headerText = record.header;
        if (record.headerId == TEXT_SHOWN) {
            // Tag, header and terminator: for a header of 4 characters, 7 + 4 + 1 = 12.
            unsigned chars = StrLen(QUOTE_REST) + StrLen(record.header) + 1;
            quoted.SetCount(chars);
            StrCopy(quoted.Ptr(), QUOTE_REST, chars);
            StrCat(quoted.Ptr(), record.header, chars);
            headerText = quoted.Ptr();
        }
        FrameId header = FrameCreate(m_frameId, HEADER_STYLE, ENTRY_CHILD_HEADER, CtlTextMlProc,
                                     (uintptr_t)EntryText(record.headerId, headerText), nullptr);
        bool taiwan = TextGetLanguage() == LANGUAGE_TAIWAN;
        const uint32_t color = taiwan ? 0xFFFFFFFF : 0xFFF0F0F0;
        FrameSetTextStyle(header, taiwan ? 1 : 7);
        FrameSendMsg(header, CTL_TEXTML_MSG_SET_COLOR, (void*)&color, nullptr);
        FrameSendMsg(header, CTL_TEXTML_MSG_SET_FLAGS, (void*)(uintptr_t)HEADER_TEXT_FLAGS, nullptr);
        FrameId body = FrameCreate(m_frameId, BODY_STYLE, ENTRY_CHILD_BODY, CtlTextMlProc,
                                   (uintptr_t)EntryText(record.bodyId, record.text), nullptr);
        // Hidden to match m_expanded, which starts as false.
        FrameShow(body, 0);
        FrameId toggle = FrameCreate(m_frameId, 0, ENTRY_CHILD_TOGGLE, UiCtlBtnExpandProc, 0, nullptr);
        FrameSetCursor(header, CURSOR_HAND);
        FrameSetCursor(toggle, CURSOR_HAND);
        // Has to come last, because SetExpanded reaches for both the body and the toggle.
        if (record.first) SetExpanded(true);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case ENTRY_CHILD_TOGGLE:
            // The button checks itself: the entry follows it.
            if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED || notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED) {
                bool checked = notify.notifyId == CTL_BTN_NOTIFY_CHECKED;
                // SetExpanded stores the new state before it sets the toggle, so a notification
                // caused by that finds both equal and does not switch the entry back.
                if (checked != m_expanded) Toggle();
            }
            break;
        case ENTRY_CHILD_HEADER:
            if (notify.notifyId == CTL_TEXTML_NOTIFY_LINK || notify.notifyId == FRAME_NOTIFY_CHILD_MOUSE_DOWN) Toggle();
            break;
        case ENTRY_CHILD_BODY:
            // The data is the index of the link, passed as a value.
            if (notify.notifyId == CTL_TEXTML_NOTIFY_LINK) OpenLink((int)(intptr_t)notify.data);
            break;
        }
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        if (layout.width == 0 || layout.height == 0) return;
        FrameId header = Child(ENTRY_CHILD_HEADER), body = Child(ENTRY_CHILD_BODY);
        Vec2 headerSize = FrameGetPreferredSizeWithin(header, {ENTRY_TEXT_WIDTH, 0});
        float y = ENTRY_Y;
        // An open body takes the lower y and pushes the header up by its height and the gap; a
        // closed one takes no room.
        if (m_expanded) {
            Vec2 bodySize = FrameGetPreferredSizeWithin(body, {ENTRY_TEXT_WIDTH, 0});
            FrameSetRect(body, {ENTRY_X, y}, bodySize);
            y += bodySize.y + ENTRY_GAP;
        }
        FrameSetRect(header, {ENTRY_X, y}, headerSize);
        // Placed from the far edge of the header, so it keeps to that edge however many lines the
        // header has.
        FrameSetRect(Child(ENTRY_CHILD_TOGGLE), {0, y + headerSize.y - TOGGLE_DROP}, {TOGGLE_SIZE, TOGGLE_SIZE});
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 header = FrameGetPreferredSizeWithin(Child(ENTRY_CHILD_HEADER), {ENTRY_TEXT_WIDTH, 0});
        measure.size[0] = header.x;
        measure.size[1] = header.y + ENTRY_HEADER_EXTRA;
        if (m_expanded)
            measure.size[1] +=
                FrameGetPreferredSizeWithin(Child(ENTRY_CHILD_BODY), {ENTRY_TEXT_WIDTH, 0}).y + ENTRY_GAP;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    void SetExpanded(bool expanded) {
        m_expanded = expanded;
        FrameShow(Child(ENTRY_CHILD_BODY), expanded);
        // Measure and layout depend on m_expanded, so this follows the change of state.
        FrameUpdateRect(m_frameId);
        FrameId toggle = Child(ENTRY_CHILD_TOGGLE);
        // After a click on the toggle its mark already agrees. It differs after a click on the
        // header or when the first entry opens by itself.
        if (CtlBtnGetChecked(toggle) != expanded) CtlSendValue85(toggle, expanded);
    }
    // The sound belongs here and not in SetExpanded, so the first entry opens silently.
    void Toggle() {
        UiPlaySoundFile(ENTRY_SOUND);
        SetExpanded(!m_expanded);
    }
    void OpenLink(int link) {
        char16_t target[LINK_CHARS] = {};
        CtlTextMlGetLinkParam(Child(ENTRY_CHILD_BODY), link, target, LINK_CHARS);
        // A link without a parameter uses its visible text as the target; if that is empty too,
        // nothing is opened.
        if (!target[0]) CtlTextMlGetLinkText(Child(ENTRY_CHILD_BODY), link, target, LINK_CHARS);
        if (target[0]) UiOpenUrlWide(target);
    }

    bool m_expanded = false;
};

unsigned EntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CMotdEntry>(hdr, data, result);
}

// The count is both the id of the new item and the sign of the first one. The caller's value of
// first is overwritten, whatever it was.
void AddEntry(FrameId list, unsigned* count, const EntryRecord& entry) {
    EntryRecord record = entry;
    record.first = *count == 0;
    const EntryRecord* param = &record;
    CtlFrameListAddItem(list, 0, (*count)++, EntryProc, (uintptr_t)param);
}

void Rebuild(FrameId frame) {
    // From where it stands: a frame still transparent does not flash up first.
    FrameFadeOpacity(frame, 1, 0, FADE_SECONDS, 0);
    unsigned territory = 0;
    // A nonzero result means there is no territory yet. The frame stays faded out with its old
    // list until a later event calls Rebuild again.
    if (NetGameClientGetServerTerritory(&territory)) return;
    uint32_t mask = ActMotdPlayerMask(territory, TextGetLanguage());

    FrameId view = FrameGetChild(frame, CHILD_LIST);
    CtlViewSetContent(view, 0, CtlFrameListProc, 0);
    FrameId list = CtlViewGetContent(view);
    unsigned count = 0;

    HProfile profile = ProfileCreate();
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(MOTD_FILE, path);
    // If the file cannot be loaded, the seasonal and rotation entries are still added.
    if (ProfileLoadFile(profile, path)) {
        TArray<ActMotdFileEntry> entries;
        ActMotdReadFile(profile, mask, &entries);
        for (unsigned i = 0; i < entries.Count(); ++i)
            AddEntry(list, &count, {entries[i].header, entries[i].text, TEXT_SHOWN, TEXT_SHOWN, false});
    }
    // The entries' strings come from the profile, so it is closed only after the frames have been
    // created from them.
    HandleClose(profile);

    ActMotdSeasonal seasonal[ACT_MOTD_SEASONS];
    unsigned open = ActMotdGetSeasonal(TimeGetSeconds(), seasonal);
    for (unsigned i = 0; i < open; ++i)
        AddEntry(list, &count, {u"...", u"...", seasonal[i].header, seasonal[i].body, false});
    unsigned first = ConstCharGetRotation1(), second = ConstCharGetRotation2();
    for (const Rotation& r : FIRST_ROTATION)
        if (r.value == first) AddEntry(list, &count, {u"...", u"...", r.header, r.body, false});
    for (const Rotation& r : SECOND_ROTATION)
        if (r.value == second) AddEntry(list, &count, {u"...", u"...", r.header, r.body, false});
    // With no entry at all the frame stays transparent.
    if (count) FrameFadeOpacity(frame, 0, 1, FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
}

void OnCreate(FrameId frame) {
    FrameId announce =
        FrameCreate(frame, 0, CHILD_ANNOUNCE, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_ANNOUNCE), u"Announce");
    FrameSetTextStyle(announce, ANNOUNCE_STYLE);
    FrameCreate(frame, VIEW_STYLE, CHILD_LIST, UiCtlViewProc, 0, u"List");
    FrameSetOpacity(frame, 0);
    // Registered before the first Rebuild, which may give up for want of a territory; the posted
    // events then give it another try.
    FrameRegisterMsg(frame, FRAME_MSG_LANGUAGE);
    FrameRegisterMsg(frame, FRAME_MSG_POSTED);
    Rebuild(frame);
    FrameSetForm(frame, u"Motd");
}

} // namespace

// Territory 2 with language 3 gives 0x40000 | 0x8 = 0x40008.
uint32_t ActMotdPlayerMask(int32_t territory, unsigned language) {
    // International and unknown territories have no region bit; a shift by them would set another.
    uint32_t mask = territory >= 0 && (unsigned)territory < TERRITORIES ? REGION_FIRST_BIT << territory : 0;
    // -1 counts as the first region, the same as territory 0.
    if (territory == -1) mask = REGION_FIRST_BIT;
    // Languages from 16 up would run into the region bits, so they set none.
    return language < 16 ? mask | 1u << language : mask;
}

// The strings are pointers obtained from the profile, so the caller has to keep it open while
// using the entries.
void ActMotdReadFile(HProfile profile, uint32_t mask, TArray<ActMotdFileEntry>* entries) {
    entries->SetCount(0);
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        if (!StrCmpI(section, u"ChatFilter")) continue;
        uint32_t exact = 0, partial = 0;
        // One unknown token in either list drops the whole section.
        if (!ParseFlags(ProfileGetString(profile, section, u"exact", u"", 0), &exact) ||
            !ParseFlags(ProfileGetString(profile, section, u"partial", u"", 0), &partial))
            continue;
        // All flags of exact must be the player's, but one of partial is enough, and an empty list
        // passes. For the mask 0x40008, "LangFrench LangGerman" (0xC) fits as partial but fails as
        // exact, since a player has one language.
        if ((exact & mask) != exact || (partial && !(partial & mask))) continue;
        ActMotdFileEntry& entry = *entries->Push();
        entry.header = ProfileGetString(profile, section, u"header", u"", 0);
        entry.text = ProfileGetString(profile, section, u"text", u"", 0);
    }
    HandleClose(sections);
}

// The caller's array needs room for ACT_MOTD_SEASONS results; the return value tells how many were
// filled in.
unsigned ActMotdGetSeasonal(uint32_t seconds, ActMotdSeasonal* open) {
    int64_t now = seconds;
    int64_t year = YearOfDays(DaysFromCivil(2001, 1, 1) + now / 86400);
    unsigned count = 0;
    for (const Season& s : SEASONS) {
        int64_t start = EpochSeconds(year, s.startMonth, s.startDay, s.startHour);
        // For the window from 12 December to 2 January the end month 1 is below 12, so the end
        // falls in the next year.
        int64_t end = EpochSeconds(s.endMonth < s.startMonth ? year + 1 : year, s.endMonth, s.endDay, s.endHour);
        if (start < now && now < end) open[count++] = {s.header, s.body};
    }
    return count;
}

unsigned ActMotdProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefDlgProc; return 0;
    case FRAME_MSG_CREATE: OnCreate(frame); break;
    case FRAME_MSG_LANGUAGE: Rebuild(frame); break;
    case FRAME_MSG_POSTED: {
        unsigned event = ((const FrameMsgPosted*)data)->msgId;
        // Other posted events leave the list alone, since a rebuild replaces it and fades the
        // frame out first.
        if (event == NET_EVENT_AUTH_READY || event == NET_EVENT_BLOB_DONE) Rebuild(frame);
        break;
    }
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & 1)) break;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(BORDER_ART, path);
        FrameAddArtBorder(frame, &build.client, path, {128, 128}, 7, 26, 0, nullptr);
        break;
    }
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = {PADDING, PADDING, PADDING, PADDING}; return 0;
    }
    return FrameDefProc(hdr, data, result);
}
