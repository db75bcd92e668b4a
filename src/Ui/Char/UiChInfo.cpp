// The character info panel: seven text lines from the character's record and decoded summary. A summary that
// cannot be used (it does not decode, or only through a conversion) shows one line saying so.
#include "Ui/Char/UiChInfo.h"

#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/CtlText.h"
#include "Net/Cli/NetGameClient.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/Controls/UiCtlInstance.h"

namespace {

constexpr unsigned NAME_CHARS = 20;
// One past the last real profession: 1 to 10 have names to show, and 11 also serves as the answer
// when there is no usable summary.
constexpr unsigned NO_PROFESSION = 11;
constexpr float MARGIN = 15, MIN_WIDTH = 256, MIN_HEIGHT = 140;
constexpr unsigned APPEARANCE_SLOT_6 = 6;
constexpr unsigned PARAM_NUMBER = 1, PARAM_TEXT = 7, PARAM_CODED = 10, PARAM_CODED_2 = 11;
constexpr unsigned NAME_STYLE = 8;

enum : unsigned {
    CHILD_CHAPTER = 0,
    CHILD_LEVEL = 1,
    CHILD_LOCATION = 2,
    CHILD_NAME = 3,
    CHILD_PROFESSION = 4,
    CHILD_UNUSABLE = 5,
    CHILD_PVP = 6,
};
// Creation and layout order: the name lowest, the lines stacking upward.
constexpr unsigned ORDER[] = {CHILD_NAME,  CHILD_PROFESSION, CHILD_PVP,     CHILD_CHAPTER,
                              CHILD_LEVEL, CHILD_LOCATION,   CHILD_UNUSABLE};

enum : TextStringId {
    TEXT_NO_PROFESSION = 3,
    TEXT_LITERAL = 8,
    TEXT_SUFFIX_SET = 10,
    TEXT_SUFFIX_CLEAR = 11,
    TEXT_LOCATION = 455,
    TEXT_PVE = 456,
    TEXT_PVP = 457,
    TEXT_LEVEL = 458,
    TEXT_UNUSABLE = 460,
    TEXT_SPECIAL_PLACE = 511,
    TEXT_TWO_PROFESSIONS = 767,
};

enum : uint32_t {
    FLAG_PVP = 0x1,
    FLAG_VALID = 0x2,
    FLAG_EXTRA = 0x4,
};

// SetCharacter does the work, both at creation and on the SET message: it looks up the record,
// decodes its summary, fills and shows or hides the lines, and stores the values that Answer later
// returns. Layout and measuring look only at which lines are shown.
class UiChInfo : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const char16_t* name = *(const char16_t* const*)data;
        ASSERT_TEXT(name, "characterName");
        for (unsigned code : ORDER)
            FrameCreate(m_frameId, code == CHILD_UNUSABLE ? 0 : 0x300, code, CtlTextProc, 0, nullptr);
        FrameSetTextStyle(Child(CHILD_NAME), NAME_STYLE);
        // This comes last because it writes to the child lines and shows or hides them, so they
        // must exist by then.
        SetCharacter(name);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        if (layout.width <= 0 || layout.height <= 0) return;
        // Only the left side is inset here; the space on the right comes from the second MARGIN
        // that OnFrameMeasure adds to the width.
        MathRect margins = {layout.left + MARGIN, layout.bottom, layout.right, layout.top};
        float half = FrameGetTextHeight(m_frameId) / 2;
        for (unsigned code : ORDER) {
            FrameId child = Child(code);
            if (!FrameIsShown(child)) continue;
            // The inset comes before the line is placed, so there is half a line of space below
            // the name as well. Hidden lines are skipped before this and leave no gap.
            FrameMarginsInset(half, BOTTOM, &margins);
            FrameSetMargins(child, BOTTOM | LEFT | STACK_V, &margins, nullptr);
        }
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The height starts with one extra half line for the space above the topmost line. With a
        // text height of 16 and six shown lines of 16 each, it comes to 8 + 6 * (8 + 16) = 152;
        // with five it is 128, which is raised to 140.
        float half = FrameGetTextHeight(m_frameId) / 2, widest = 0, height = half;
        for (unsigned code : ORDER) {
            FrameId child = Child(code);
            if (!FrameIsShown(child)) continue;
            // A width of zero or less means that no limit was given, so the lines are measured as
            // if the room were unbounded.
            MathRect room = {0, 0, measure.width > 0 ? measure.width : 1e6f, 1e6f};
            Vec2 size = {0, 0};
            FrameMarginsOccupy(child, BOTTOM | LEFT | STACK_V, &room, &size, nullptr);
            widest = std::max(widest, size.x);
            height += half + size.y;
        }
        measure.size[0] = std::max(MARGIN + widest + MARGIN, MIN_WIDTH);
        measure.size[1] = std::max(height, MIN_HEIGHT);
    }

    // The queries read what the last SetCharacter stored and do not decode anything again, so they
    // are cheap but only as fresh as the last SET. Each query needs a result pointer; SET takes
    // its name from data instead.
    unsigned Answer(unsigned msgId, void* data, void* result) {
        switch (msgId) {
        case UI_CH_INFO_MSG_CHAPTER:
            ASSERT_TEXT(result, "chapter");
            *(int*)result = m_chapter;
            break;
        case UI_CH_INFO_MSG_IS_PVP:
            ASSERT_TEXT(result, "isPvp");
            *(uint32_t*)result = m_flags & FLAG_PVP;
            break;
        case UI_CH_INFO_MSG_PRIMARY:
            ASSERT_TEXT(result, "profPrimary");
            *(uint32_t*)result = m_primary;
            break;
        case UI_CH_INFO_MSG_SECONDARY:
            ASSERT_TEXT(result, "profSecondary");
            *(uint32_t*)result = m_secondary;
            break;
        case UI_CH_INFO_MSG_SUMMARY_VALID:
            ASSERT_TEXT(result, "summaryIsValid");
            *(uint32_t*)result = (m_flags & FLAG_VALID) != 0;
            break;
        case UI_CH_INFO_MSG_SET: SetCharacter((const char16_t*)data); break;
        }
        return 0;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    void SetText(unsigned code, const CodedString* text) {
        FrameSendMsg(Child(code), CTL_TEXT_MSG_SET_CODED, (void*)text, nullptr);
    }
    // The lines other than the name and the place end in a mark of appearance slot 6.
    void SetLine(unsigned code, const CodedString* text, bool slot6) {
        SetText(code, TextConcatId(text, slot6 ? TEXT_SUFFIX_SET : TEXT_SUFFIX_CLEAR));
    }

    void SetCharacter(const char16_t* name) {
        ASSERT_TEXT(name, "characterName");
        StrCopy(m_name, name, NAME_CHARS);
        NetCharacter character;
        // A record counts only if its name equals the one asked for, so a lookup that returns some
        // other character is treated as unknown.
        bool known = NetGameClientGetCharacter(m_name, &character) && !StrCmp(m_name, character.name);
        if (!known) LogMsgA(LOG_TYPE_ERROR, "Character info: '%S' is not in the account's list", m_name);
        UiChSummary summary;
        // The summary is initialised before any decoding because its appearance is read below even
        // when the character is unknown and the decoder never runs.
        UiChSummaryInit(&summary);
        bool converted = false;
        // The order matters: the decoder runs only on a known record, and converted is tested only
        // after the decoder has had the chance to set it.
        bool usable = known && UiChSummaryDecodeCharacter(&summary, character, &converted) && !converted;
        SetText(CHILD_NAME, TextEncode(TEXT_LITERAL, PARAM_TEXT, m_name, 0u));
        for (unsigned code : {CHILD_CHAPTER, CHILD_LEVEL, CHILD_LOCATION, CHILD_PROFESSION, CHILD_PVP})
            FrameShow(Child(code), usable);
        FrameShow(Child(CHILD_UNUSABLE), !usable);
        bool slot6 = CharCliAppearanceDecode(APPEARANCE_SLOT_6, summary.appearance) != 0;
        if (!usable) {
            // The stored answers are reset too, so that queries do not go on reporting the
            // character shown before.
            m_chapter = -1;
            m_primary = m_secondary = NO_PROFESSION;
            m_flags = 0;
            SetLine(CHILD_UNUSABLE, TextEncodeId(TEXT_UNUSABLE), slot6);
            return;
        }
        m_chapter = (int)summary.chapter;
        m_primary = UiChSummaryGetProfession(summary);
        m_secondary = summary.secondary;
        m_flags = (summary.pvp ? (uint32_t)FLAG_PVP : 0) | FLAG_VALID | (summary.extra ? (uint32_t)FLAG_EXTRA : 0);

        const CodedString* place = nullptr;
        if (UiChSummaryHasLocation(summary))
            place = TextEncodeId(TEXT_SPECIAL_PLACE);
        else if (summary.mapId < MISSIONS)
            place = TextEncodeId(ConstMissionGetClientData(summary.mapId)->name);
        if (place) SetText(CHILD_LOCATION, TextEncode(TEXT_LOCATION, PARAM_CODED, place, 0u));

        SetLine(CHILD_PVP, TextEncodeId(summary.pvp ? TEXT_PVP : TEXT_PVE), slot6);
        // This must follow the loop above, which shows the chapter line for every usable summary;
        // a PvP character has it hidden again.
        FrameShow(Child(CHILD_CHAPTER), !summary.pvp);
        if (!summary.pvp && summary.chapter >= 1 && summary.chapter < CHAPTERS)
            SetLine(CHILD_CHAPTER, TextEncodeId(ConstChapterGetShortName(summary.chapter)), slot6);
        SetLine(CHILD_LEVEL, TextEncode(TEXT_LEVEL, PARAM_NUMBER, summary.level, 0u), slot6);

        // A primary outside the table becomes 0, which keeps the name lookup in range and selects
        // the "no profession" text when there is no secondary either.
        unsigned primary = m_primary < NO_PROFESSION ? m_primary : 0;
        const CodedString* professions;
        // Primary 1 with secondary 3 gives the text for two professions; primary 1 with secondary
        // 0 gives the first name alone; primary 11 with secondary 0 gives TEXT_NO_PROFESSION.
        if (m_secondary >= 1 && m_secondary < NO_PROFESSION) {
            TArray<CodedString> first;
            TextEncodeIdTo(&first, ConstCharGetProfessionName(primary));
            professions = TextEncode(TEXT_TWO_PROFESSIONS, PARAM_CODED, first.Ptr(), PARAM_CODED_2,
                                     TextEncodeId(ConstCharGetProfessionName(m_secondary)), 0u);
        } else {
            professions = TextEncodeId(primary ? ConstCharGetProfessionName(primary) : TEXT_NO_PROFESSION);
        }
        SetLine(CHILD_PROFESSION, professions, slot6);
    }

    char16_t m_name[NAME_CHARS] = {};
    int m_chapter = -1;
    uint32_t m_flags = 0;
    unsigned m_primary = NO_PROFESSION;
    unsigned m_secondary = NO_PROFESSION;
};

} // namespace

unsigned UiChInfoProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The range test relies on the class messages being numbered without gaps from CHAPTER to SET,
    // so a new one belongs between them. They go straight to the existing instance and may be sent
    // only while the panel lives; everything else takes the usual instance route.
    if (hdr->msgId >= UI_CH_INFO_MSG_CHAPTER && hdr->msgId <= UI_CH_INFO_MSG_SET)
        return static_cast<UiChInfo*>(UiCtlInstanceGet(*hdr))->Answer(hdr->msgId, data, result);
    return UiCtlInstanceProc<UiChInfo>(hdr, data, result);
}
