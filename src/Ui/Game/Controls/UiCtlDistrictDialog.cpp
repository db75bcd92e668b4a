/*
 * Runs a dialog of three dependent drop lists, where the region decides the languages and both
 * decide the numbers. The lists themselves hold the choice: Selected reads them back and converts
 * it to a territory and language. UI_CTL_DISTRICT_MSG_SET has to come before OK is used, since it
 * supplies the mission and fills the lists from region down to number. A choice by the user
 * rebuilds only the lists below it. Opening the number list checks the counts first; if they are
 * absent or stale, the lists stay disabled until UI_MSG_DISTRICT_COUNTS brings a matching answer,
 * which rebuilds and reopens the number list.
 */
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/GameLib/GmName.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Game/Controls/UiCtlDistrictLocal.h"

using namespace IUiCtlDistrict;

namespace {

constexpr unsigned OK_STYLE = 0x44300, CANCEL_STYLE = 0x42300, LIST_STYLE = 0x300;
constexpr TextStringId TEXT_TRAVEL = 687, TEXT_OK = 35, TEXT_CANCEL = 24, TEXT_INTERNATIONAL_LANGUAGE = 3;
constexpr unsigned REGION_INTERNATIONAL = 5;
// Size of the flag array in BuildLanguages; a code of 32 or more gets no entry.
constexpr unsigned REGION_CODES = 32;
constexpr unsigned LISTS = 3; // numbers, languages, regions
// The order in which regions are listed. Each entry's data word is the region itself, so
// reordering this changes only the display.
const unsigned kRegionOrder[] = {0, 4, 3, 1, 2, REGION_INTERNATIONAL};

// Callers pass as none either a value that no entry carries, to detect an empty selection, or the
// value they want selected when the list has no selection yet.
unsigned Data(FrameId list, unsigned none) {
    unsigned index = CtlDropListGetSelection(list);
    return index == CTL_DROPLIST_INDEX_NULL ? none : CtlDropListGetItemData(list, index);
}

// Selects the entry with the data word, else the fallback's; false when neither is there.
bool SelectData(FrameId list, unsigned data, unsigned fallback) {
    unsigned count = CtlDropListGetCount(list);
    // The data word is the outer loop, so a match for it anywhere in the list wins over a fallback
    // that stands earlier.
    for (unsigned wanted : {data, fallback}) {
        for (unsigned i = 0; i < count; ++i) {
            if (CtlDropListGetItemData(list, i) != wanted) continue;
            // The row index itself travels in the pointer argument, so a null pointer means row 0;
            // BuildLanguages relies on this to select the first row.
            FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, (void*)(uintptr_t)i, nullptr);
            return true;
        }
    }
    return false;
}

int32_t TerritoryOf(unsigned region, unsigned code) {
    switch (region) {
    case 0: return 0;
    case 1: return 6;
    case 2: return 5;
    // Region 3 covers three territories, so the language code has to decide: code 6 gives
    // territory 3, code 8 gives 4. Any other code than 1, 6 or 8 gives the "none" territory, which
    // Selected then pairs with the "none" language.
    case 3: return code == 1 ? 1 : code == 6 ? 3 : code == 8 ? 4 : (int32_t)UI_CTL_DISTRICT_TERRITORIES;
    case 4: return 2;
    case REGION_INTERNATIONAL: return UI_CTL_DISTRICT_INTERNATIONAL;
    default: ASSERT_SWITCH(region);
    }
}

struct DistrictDialog : CtlInstance {
    float m_widest[LISTS] = {};
    // Stays at the "none" value until SetDistrict runs; OK asserts that it has been replaced.
    int32_t m_mission = (int32_t)MISSIONS;
    // Nonzero from the query in NumbersOpening until OnCounts accepts an answer. It keeps all
    // three lists disabled, so the user cannot change the territory the query was made for.
    uint32_t m_waitingForDistrictCountUpdate = 0;

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    FrameId Numbers() const { return Child(UI_CTL_DISTRICT_DIALOG_CHILD_NUMBERS); }
    FrameId Languages() const { return Child(UI_CTL_DISTRICT_DIALOG_CHILD_LANGUAGES); }
    FrameId Regions() const { return Child(UI_CTL_DISTRICT_DIALOG_CHILD_REGIONS); }

    void OnCreate(uintptr_t) {
        bool travel = FrameTestStyles(m_frameId, UI_CTL_DISTRICT_DIALOG_STYLE_TRAVEL);
        const std::pair<unsigned, TextStringId> buttons[2] = {{OK_STYLE, travel ? TEXT_TRAVEL : TEXT_OK},
                                                              {CANCEL_STYLE, TEXT_CANCEL}};
        for (unsigned code = 0; code < 2; ++code) {
            FrameId button = FrameCreate(m_frameId, buttons[code].first, code, UiCtlBtnProc, 0, nullptr);
            FrameSubclass(button, UiCtlBtnProc, UI_CTL_BTN_WIDTH_100, 0);
            CtlBtnSetCodedText(button, TextEncodeId(buttons[code].second));
        }
        for (unsigned code = UI_CTL_DISTRICT_DIALOG_CHILD_NUMBERS; code <= UI_CTL_DISTRICT_DIALOG_CHILD_REGIONS; ++code)
            FrameCreate(m_frameId, LIST_STYLE, code, UiCtlDropListProc, 0, nullptr);
        CtlDropListSetMaxVisible(Numbers(), LIST_ROWS_HEIGHT);
        FrameRegisterMsg(m_frameId, UI_MSG_DISTRICT_COUNTS);
        // The lists are still empty here, so this disables all of them until SetDistrict fills
        // them.
        EnableLists();
    }

    // A list with fewer than two entries offers no choice and is disabled too. BuildNumbers calls
    // this last, so it also covers the language and region lists rebuilt just before it.
    void EnableLists() {
        for (FrameId list : {Numbers(), Languages(), Regions()})
            FrameEnable(list, !m_waitingForDistrictCountUpdate && CtlDropListGetCount(list) >= 2);
    }

    // Without a region or a language, both territory and language come back as "none", while the
    // number is still reported. The language entry holds a code, not a language, so it is
    // converted for the territory found.
    UiCtlDistrictInfo Selected() const {
        unsigned region = Data(Regions(), UI_CTL_DISTRICT_REGIONS);
        unsigned code = Data(Languages(), LANGUAGES);
        int32_t number = (int32_t)Data(Numbers(), (unsigned)-1);
        if (region == UI_CTL_DISTRICT_REGIONS || code == LANGUAGES)
            return {m_mission, (int32_t)UI_CTL_DISTRICT_TERRITORIES, (int32_t)LANGUAGES, number};
        int32_t territory = TerritoryOf(region, code);
        int32_t language = territory == (int32_t)UI_CTL_DISTRICT_TERRITORIES
                               ? (int32_t)LANGUAGES
                               : (int32_t)GmTerritoryLanguage((unsigned)territory, code);
        return {m_mission, territory, language, number};
    }

    void BuildRegions(unsigned wanted) {
        FrameId list = Regions();
        // Read before the list is refilled. A selection already in the list takes precedence over
        // wanted, which counts only when nothing is selected.
        unsigned previous = Data(list, wanted);
        int32_t home = (int32_t)NetGameClientGetHomeTerritory();
        bool offered[UI_CTL_DISTRICT_REGIONS] = {};
        // Several territories can share a region, and one that matches the home territory is
        // enough to offer it.
        for (int32_t territory = 6; territory >= 0; --territory)
            if (GmTerritoriesMatch(home, territory)) offered[UiCtlDistrictRegionOf(territory)] = true;
        // The international territory is negative and so lies outside the loop above.
        offered[REGION_INTERNATIONAL] = GmTerritoriesMatch(home, UI_CTL_DISTRICT_INTERNATIONAL);
        CtlSendMsg86(list);
        for (unsigned region : kRegionOrder)
            if (offered[region]) CtlDropListAddItem(list, TextEncodeId(UiCtlDistrictRegionText(region)), region);
        // When the previous region is not offered, the region of the current territory is selected
        // instead; the assertion requires that one of the two is in the list.
        unsigned own = UiCtlDistrictRegionOf((int32_t)NetGameClientGetTerritory());
        bool found = SelectData(list, previous, own);
        ASSERT_TEXT(found, "entryWasFound");
    }

    void BuildLanguages(unsigned wanted) {
        FrameId list = Languages();
        unsigned region = Data(Regions(), UI_CTL_DISTRICT_REGIONS);
        ASSERT_TEXT(UI_CTL_DISTRICT_REGIONS != region, "DISTRICT_REGIONS != selectedRegion");
        unsigned previous = Data(list, wanted);
        CtlSendMsg86(list);
        if (region == REGION_INTERNATIONAL) {
            unsigned count;
            const unsigned* languages = GmTerritoryLanguages((unsigned)UI_CTL_DISTRICT_INTERNATIONAL, &count);
            ASSERT_TEXT(count, "outpostLanguageCount");
            // One entry stands for the whole international territory, which is why ShowLanguages
            // can hide this list while its selection still feeds Selected.
            CtlDropListAddItem(list, TextEncodeId(TEXT_INTERNATIONAL_LANGUAGE), languages[0]);
        } else {
            int32_t home = (int32_t)NetGameClientGetHomeTerritory();
            // Flags by code merge languages that several territories of the region share into one
            // entry and list them in ascending code order.
            bool codes[REGION_CODES] = {};
            for (int32_t territory = 0; territory < (int32_t)UI_CTL_DISTRICT_TERRITORIES; ++territory) {
                if (UiCtlDistrictRegionOf(territory) != region || !GmTerritoriesMatch(home, territory)) continue;
                unsigned count;
                const unsigned* languages = GmTerritoryLanguages((unsigned)territory, &count);
                for (unsigned i = 0; i < count; ++i) {
                    unsigned code = UiCtlDistrictRegionCode(territory, (int32_t)languages[i]);
                    if (code < REGION_CODES) codes[code] = true;
                }
            }
            for (unsigned code = 0; code < REGION_CODES; ++code)
                if (codes[code]) CtlDropListAddItem(list, TextEncodeId(MissionCliGetRegionName(code)), code);
        }
        ASSERT(CtlDropListGetCount(list));
        // A code that the newly chosen region also offers stays selected; otherwise the first row
        // is taken, so that BuildNumbers finds a language.
        if (!SelectData(list, previous, previous)) FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, nullptr, nullptr);
    }

    // Needs a selected region and language, so it has to run after BuildRegions and
    // BuildLanguages.
    void BuildNumbers(int32_t wanted) {
        FrameId list = Numbers();
        UiCtlDistrictInfo d = Selected();
        ASSERT_TEXT(UI_CTL_DISTRICT_TERRITORIES != (unsigned)d.territory, "TERRITORIES != selectedTerritory");
        ASSERT_TEXT(LANGUAGES != (unsigned)d.language, "LANGUAGES != selectedDistrictLanguage");
        unsigned previous = Data(list, (unsigned)wanted);
        CtlSendMsg86(list);
        CtlDropListAddItem(list, TextEncodeId(TEXT_ANY_DISTRICT), 0);
        unsigned n = CountedDistricts(d);
        for (unsigned number = 1; number <= n; ++number)
            CtlDropListAddItem(list, TextEncode(TEXT_DISTRICT_NUMBER, PARAM_NUMBER, number, 0), number);
        // A requested number beyond the counted ones gets its own entry so it can still be
        // selected: with wanted 7 and 3 counted, the list holds 0, 1, 2, 3 and 7.
        if (wanted > 0 && (unsigned)wanted > n)
            CtlDropListAddItem(list, TextEncode(TEXT_DISTRICT_NUMBER, PARAM_NUMBER, (unsigned)wanted, 0),
                               (unsigned)wanted);
        // Entry 0 is added above in every case, so a number that is gone, or -1 for none, falls
        // back to "any". With 5 selected, wanted 0 and 3 counted, 0 becomes selected.
        bool found = SelectData(list, previous, 0);
        ASSERT(found);
        EnableLists();
    }

    void ShowLanguages() {
        bool shown = Data(Regions(), UI_CTL_DISTRICT_REGIONS) != REGION_INTERNATIONAL;
        if (!!FrameIsShown(Languages()) == shown) return;
        FrameShow(Languages(), shown);
        FrameUpdateRect(m_frameId);
    }

    void SetDistrict(const UiCtlDistrictInfo& d) {
        m_mission = d.mission;
        // The Build methods prefer an existing selection to their argument, so each list gets
        // CtlSendMsg86 first to let the given district decide. The order matters: each step reads
        // the selection made by the one before.
        CtlSendMsg86(Regions());
        BuildRegions(UiCtlDistrictRegionOf(d.territory));
        CtlSendMsg86(Languages());
        BuildLanguages(UiCtlDistrictRegionCode(d.territory, d.language));
        CtlSendMsg86(Numbers());
        BuildNumbers(d.instance);
        ShowLanguages();
    }

    void NotifySelected() {
        // The parent receives a pointer to this local, valid only during the call; it has to copy
        // what it keeps.
        UiCtlDistrictInfo d = Selected();
        FrameNotify(m_frameId, UI_CTL_DISTRICT_DIALOG_NOTIFY_CHANGED, &d, nullptr);
    }

    void NumbersOpening() {
        ASSERT(!m_waitingForDistrictCountUpdate);
        UiCtlDistrictInfo d = Selected();
        unsigned status = DistrictCountsGetStatus((unsigned)m_mission, d.territory);
        switch (status) {
        case DISTRICT_COUNTS_NONE:
        case DISTRICT_COUNTS_STALE:
            // The list is already open when this notification arrives, so it is closed before its
            // contents are replaced. OnCounts opens it again once the answer is in.
            CtlDropListClose(Numbers());
            DistrictCountsQuery((unsigned)m_mission, d.territory);
            m_waitingForDistrictCountUpdate = 1;
            // Has to follow the setting of the flag, which is what makes it disable the lists.
            EnableLists();
            break;
        case DISTRICT_COUNTS_FRESH:
            CtlDropListClose(Numbers());
            BuildNumbers(0);
            CtlDropListOpen(Numbers());
            break;
        default: ASSERT_SWITCH(status);
        }
    }

    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case UI_CTL_DISTRICT_DIALOG_CHILD_OK: {
            if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
            UiCtlDistrictInfo d = Selected();
            ASSERT_TEXT((int32_t)MISSIONS != d.mission, "MISSIONS != district.mission");
            ASSERT_TEXT((int32_t)UI_CTL_DISTRICT_TERRITORIES != d.territory, "TERRITORIES != district.territory");
            ASSERT_TEXT((int32_t)LANGUAGES != d.language, "LANGUAGES != district.language");
            ASSERT_TEXT(-1 != d.instance, "(unsigned)-1 != district.instance");
            // The handle is copied because the parent may destroy the dialog while handling the
            // notification; after that no member may be touched, and the frame is destroyed here
            // only if it still exists.
            FrameId frameId = m_frameId;
            FrameNotify(frameId, UI_CTL_DISTRICT_DIALOG_NOTIFY_OK, &d, nullptr);
            if (FrameIsValid(frameId)) FrameDestroy(frameId);
            return;
        }
        case UI_CTL_DISTRICT_DIALOG_CHILD_CANCEL: {
            if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
            FrameId frameId = m_frameId;
            // Cancel passes a null pointer instead of a district, so the parent must not read the
            // data.
            FrameNotify(frameId, UI_CTL_DISTRICT_DIALOG_NOTIFY_CANCEL, nullptr, nullptr);
            if (FrameIsValid(frameId)) FrameDestroy(frameId);
            return;
        }
        case UI_CTL_DISTRICT_DIALOG_CHILD_NUMBERS:
            if (notify.notifyId == CTL_DROPLIST_NOTIFY_SELECT) NotifySelected();
            if (notify.notifyId == CTL_DROPLIST_NOTIFY_OPENED) NumbersOpening();
            return;
        case UI_CTL_DISTRICT_DIALOG_CHILD_LANGUAGES:
            if (notify.notifyId != CTL_DROPLIST_NOTIFY_SELECT) return;
            // Passing 0 requests no particular number: the one selected is kept if it is counted
            // for the new language, else "any" is selected.
            BuildNumbers(0);
            NotifySelected();
            return;
        case UI_CTL_DISTRICT_DIALOG_CHILD_REGIONS:
            if (notify.notifyId != CTL_DROPLIST_NOTIFY_SELECT) return;
            BuildLanguages(0);
            BuildNumbers(0);
            ShowLanguages();
            NotifySelected();
            return;
        }
    }

    void OnCounts(const int32_t* words) {
        // The first two words are the mission and territory of the answer. One for another pair,
        // or one this dialog did not wait for, is ignored and leaves the lists as they are.
        if (!m_waitingForDistrictCountUpdate || words[0] != m_mission || words[1] != Selected().territory) return;
        m_waitingForDistrictCountUpdate = 0;
        BuildNumbers(0);
        CtlDropListOpen(Numbers());
    }

    // The widest width each list has had, so the dialog does not shrink while it lives.
    void UpdateWidest() {
        // The order fixes the meaning of the m_widest indices: 0 numbers, 1 languages, 2 regions.
        const FrameId lists[LISTS] = {Numbers(), Languages(), Regions()};
        for (unsigned i = 0; i < LISTS; ++i)
            m_widest[i] = std::max(m_widest[i], FrameGetPreferredSize(lists[i]).x);
    }

    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        UpdateWidest();
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameId cancel = Child(UI_CTL_DISTRICT_DIALOG_CHILD_CANCEL), ok = Child(UI_CTL_DISTRICT_DIALOG_CHILD_OK);
        float buttons = std::max(FrameGetPreferredSize(cancel).y, FrameGetPreferredSize(ok).y);
        FrameSetMargins(cancel, TOP | RIGHT | STACK_H, &rect, nullptr);
        FrameSetMargins(ok, TOP | RIGHT | STACK_H, &rect, nullptr);
        // Placing the buttons used up the first rectangle, so the lists start from a new one,
        // shorter by the taller button.
        rect = {0, 0, layout.width, layout.height - buttons};
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT, m_widest[0], 0};
        FrameSetMargins(Numbers(), RIGHT | BOTTOM | STACK_H, &rect, &params);
        if (FrameIsShown(Languages())) {
            params.width = m_widest[1];
            FrameSetMargins(Languages(), RIGHT | BOTTOM | STACK_H, &rect, &params);
        }
        // Goes last because it fills the width the other lists leave, including that of a hidden
        // language list.
        FrameSetMargins(Regions(), BOTTOM | FILL_H, &rect, nullptr);
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        UpdateWidest();
        Vec2 ok = FrameGetPreferredSize(Child(UI_CTL_DISTRICT_DIALOG_CHILD_OK));
        Vec2 cancel = FrameGetPreferredSize(Child(UI_CTL_DISTRICT_DIALOG_CHILD_CANCEL));
        float tallest = 0;
        for (FrameId list : {Numbers(), Languages(), Regions()})
            tallest = std::max(tallest, FrameGetPreferredSize(list).y);
        // The language width counts even while that list is hidden, so switching to the
        // international region does not narrow the dialog. With widths 80, 120 and 100 and two
        // buttons of 90, the result is max(180, 300) = 300.
        measure.size[0] = std::max(ok.x + cancel.x, m_widest[0] + m_widest[1] + m_widest[2]);
        measure.size[1] = std::max(ok.y, cancel.y) + tallest;
    }
};

} // namespace

unsigned UiCtlDistrictDialogProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // Adjusts the class and then goes on to CtlInstanceProc like an ordinary message.
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.style |= FRAME_STYLE_TOPLEVEL;
        *create.baseProc = UiCtlDlgProc;
        *create.baseCreateParam = 0;
        break;
    }
    case UI_CTL_DISTRICT_MSG_SET:
        ASSERT(data);
        static_cast<DistrictDialog*>(CtlInstanceGet(hdr))->SetDistrict(*(const UiCtlDistrictInfo*)data);
        return 0;
    case UI_MSG_DISTRICT_COUNTS:
        // The instance is used only if hdr.param leads to a nonzero value; the message goes on to
        // FrameDefProc either way.
        if (hdr.param && *hdr.param) static_cast<DistrictDialog*>(CtlInstanceGet(hdr))->OnCounts((const int32_t*)data);
        return FrameDefProc(header, data, result);
    }
    return CtlInstanceProc<DistrictDialog>(header, data, result);
}
