/*
 * Drives a drop list of one map's districts and either reports the choice to the owner or starts
 * the travel. The owner sets m_current; m_shown is what the list displays, and the two differ
 * while a choice is pending, until a cancel or a failed travel brings m_current back. Opening the
 * list first checks the district counts and, if they are missing or stale, closes it, asks for
 * them and opens it again on the answer. Every such wait sets a bit that keeps the list disabled.
 * List items carry their entry packed into 32 bits, and selection, search and rebuild all decode
 * it from there.
 */
#include "Ui/Game/Controls/UiCtlDistrict.h"

#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/GameLib/GmName.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Game/Controls/UiCtlDistrictLocal.h"

using namespace IUiCtlDistrict;

namespace {

constexpr unsigned LIST_STYLE = 0x300;
constexpr unsigned CONFIRM_STYLE = 0x254000;
constexpr unsigned DIALOG_STYLE = 0x10;
constexpr int32_t NO_MISSION = (int32_t)MISSIONS;
constexpr unsigned MISSION_TYPE_NO_OTHER_REGIONS = 19;
// The last visited district outside the international territory.
constexpr unsigned PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE = 5;
constexpr unsigned PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE2 = 6;
// Upper bound for the stored language, checked before the preference is used as an index into
// anything.
constexpr unsigned LAST_VISITED_LANGUAGES = 11;

enum : TextStringId {
    TEXT_ENTRY = 68159,
    TEXT_LABEL = 68160,
    TEXT_CHOOSE = 68165,
    TEXT_CONFIRM_TRAVEL = 1144,
    TEXT_TRAVEL = 25,
    TEXT_CANCEL = 26,
};
enum : unsigned { PARAM_CODED_1 = 10, PARAM_CODED_2 = 11 };
// Bit positions in m_waitFlags; WAIT_TYPES is their count.
enum WaitType : unsigned { WAIT_COUNTS, WAIT_TRAVEL, WAIT_DIALOG, WAIT_CONFIRM, WAIT_TYPES };

// The mission, territory and language are end markers and the instance is -1, so the first real
// district set by the owner differs from it and triggers a rebuild.
const UiCtlDistrictInfo kNone = {NO_MISSION, (int32_t)UI_CTL_DISTRICT_TERRITORIES, (int32_t)LANGUAGES, -1};
const int32_t kTerritoryOrder[] = {0, 2, 1, 4, 3, 6, 5, UI_CTL_DISTRICT_INTERNATIONAL};

// The number matters only for an instance, and the plain choose entry matches by kind alone.
// UI_CTL_DISTRICT_ENTRY_NONE falls to the default and matches nothing, which is how Rebuild
// expresses that nothing was selected.
bool MatchesEntry(const UiCtlDistrictEntry& remembered, const UiCtlDistrictEntry& entry) {
    switch (remembered.kind) {
    case UI_CTL_DISTRICT_ENTRY_ANY:
    case UI_CTL_DISTRICT_ENTRY_CHOOSE_AT:
        return entry.kind == remembered.kind && entry.territory == remembered.territory &&
               entry.language == remembered.language;
    case UI_CTL_DISTRICT_ENTRY_INSTANCE:
        return entry.kind == remembered.kind && entry.territory == remembered.territory &&
               entry.language == remembered.language && entry.number == remembered.number;
    case UI_CTL_DISTRICT_ENTRY_CHOOSE: return entry.kind == UI_CTL_DISTRICT_ENTRY_CHOOSE;
    default: return false;
    }
}

struct District : CtlInstance {
    // The district the owner set last; its mission is used for every choice made from the list.
    UiCtlDistrictInfo m_current = kNone;
    // What the list displays, possibly a choice still waiting for a dialog or a confirmation.
    UiCtlDistrictInfo m_shown = kNone;
    // One bit for each WaitType in progress.
    uint32_t m_waitFlags = 0;

    FrameId List() const { return FrameGetChild(m_frameId, UI_CTL_DISTRICT_CHILD_LIST); }
    bool Travels() const { return FrameTestStyles(m_frameId, UI_CTL_DISTRICT_STYLE_TRAVEL) != 0; }

    void OnCreate(uintptr_t) {
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
        FrameId list = FrameCreate(m_frameId, LIST_STYLE, UI_CTL_DISTRICT_CHILD_LIST, UiCtlDropListProc, 0, nullptr);
        CtlDropListSetMaxVisible(list, LIST_ROWS_HEIGHT);
        for (unsigned msg :
             {UI_MSG_PARTY_ERROR, UI_MSG_DISTRICT_REFRESH, UI_MSG_PARTY_DISTRICT_CHANGE, UI_MSG_DISTRICT_COUNTS})
            FrameRegisterMsg(m_frameId, msg);
        // Needs the list to exist, since it looks the child up.
        UpdateEnabled();
    }

    // The list is usable only when the control itself is enabled and no wait is running.
    void UpdateEnabled() { FrameEnable(List(), FrameIsEnabled(m_frameId) && !m_waitFlags); }
    void SetWait(WaitType type, bool on) {
        ASSERT_TEXT(type < WAIT_TYPES, "waitType < WAIT_TYPES");
        uint32_t before = m_waitFlags;
        m_waitFlags = on ? m_waitFlags | 1u << type : m_waitFlags & ~(1u << type);
        // Acts only when the flags turn from empty to set or back. With two waits running, the end
        // of one changes nothing and the list stays disabled until the other ends.
        if (!before != !m_waitFlags) UpdateEnabled();
    }

    // An entry of a territory outside the tables is left out: the territory may come from the server.
    void Add(const UiCtlDistrictEntry& entry) {
        FrameId list = List();
        ASSERT_TEXT(list, "droplistFrameId");
        const CodedString* text;
        // Tested before the region check, because AddOtherRegions gives this entry the end marker
        // as its territory and it would otherwise be thrown out.
        if (entry.kind == UI_CTL_DISTRICT_ENTRY_CHOOSE) {
            text = TextEncodeId(TEXT_CHOOSE);
        } else if (UiCtlDistrictRegionOf(entry.territory) == UI_CTL_DISTRICT_REGIONS) {
            LogMsgA(LOG_TYPE_ERROR, "District: territory %d has no region", entry.territory);
            return;
        } else {
            const CodedString* label = UiCtlDistrictLabel(entry.territory, entry.language);
            const CodedString* which = entry.kind == UI_CTL_DISTRICT_ENTRY_INSTANCE
                                           ? TextEncode(TEXT_DISTRICT_NUMBER, PARAM_NUMBER, entry.number, 0)
                                           : TextEncodeId(TEXT_ANY_DISTRICT);
            text = TextEncode(TEXT_ENTRY, PARAM_CODED_1, label, PARAM_CODED_2, which, 0);
        }
        CtlDropListAddItem(list, text, UiCtlDistrictEncodeEntry(entry));
    }
    void AddAny(int32_t territory, int32_t language) { Add({territory, language, UI_CTL_DISTRICT_ENTRY_ANY, 0}); }

    // The offer of other regions: from the international territory the last district visited outside it.
    void AddOtherRegions(int32_t home, unsigned textLanguage) {
        const UiCtlDistrictInfo& c = m_current;
        // On maps of this type a home territory that matches the international one is offered no
        // other regions.
        if (c.mission != NO_MISSION &&
            ConstMissionGetClientData((unsigned)c.mission)->type == MISSION_TYPE_NO_OTHER_REGIONS &&
            GmTerritoriesMatch(home, UI_CTL_DISTRICT_INTERNATIONAL))
            return;
        bool offered = false;
        for (int32_t territory : kTerritoryOrder) {
            if (!GmTerritoriesMatch(home, territory)) continue;
            unsigned count;
            const unsigned* languages = GmTerritoryLanguages((unsigned)territory, &count);
            if (!count) continue;
            // A territory adds something only if it is not the current one or has a language
            // besides the current one. If no matching territory does, neither the shortcut nor the
            // choose entry appears.
            bool allCurrent =
                std::all_of(languages, languages + count, [&](unsigned l) { return (int32_t)l == c.language; });
            if (territory != c.territory || !allCurrent) offered = true;
        }
        if (!offered) return;
        if (c.territory == UI_CTL_DISTRICT_INTERNATIONAL) {
            uint32_t territory = GmCtlShellPrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE2);
            uint32_t language = GmCtlShellPrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE);
            // The stored preferences may be unset or out of date: both must be in range, the
            // territory must match the home one, and the language must be one the territory keeps
            // unchanged. Otherwise the home territory with the player's text language takes their
            // place.
            if (territory >= UI_CTL_DISTRICT_TERRITORIES || language >= LAST_VISITED_LANGUAGES ||
                !GmTerritoriesMatch((int32_t)territory, home) || GmTerritoryLanguage(territory, language) != language) {
                territory = (uint32_t)home;
                language = GmTerritoryLanguage((unsigned)home, textLanguage);
            }
            AddAny((int32_t)territory, (int32_t)language);
        } else if (GmTerritoriesMatch(home, UI_CTL_DISTRICT_INTERNATIONAL)) {
            AddAny(UI_CTL_DISTRICT_INTERNATIONAL,
                   (int32_t)GmTerritoryLanguage((unsigned)UI_CTL_DISTRICT_INTERNATIONAL, 0));
        }
        Add({(int32_t)UI_CTL_DISTRICT_TERRITORIES, (int32_t)LANGUAGES, UI_CTL_DISTRICT_ENTRY_CHOOSE, 0});
    }

    void Rebuild() {
        FrameId list = List();
        const UiCtlDistrictInfo& c = m_current;
        // Read before the list is refilled, so that the same entry can be found again among the
        // new ones.
        unsigned selected = CtlDropListGetSelection(list);
        UiCtlDistrictEntry remembered = {0, 0, UI_CTL_DISTRICT_ENTRY_NONE, 0};
        if (selected != CTL_DROPLIST_INDEX_NULL)
            remembered = UiCtlDistrictDecodeEntry(CtlDropListGetItemData(list, selected));
        CtlSendMsg86(list);

        AddAny(c.territory, c.language);
        unsigned n = CountedDistricts(c);
        for (unsigned number = 1; number <= n; ++number)
            Add({c.territory, c.language, UI_CTL_DISTRICT_ENTRY_INSTANCE, number});
        // The current district is listed even beyond the counts: with 3 counted and instance 5 the
        // numbers are 1, 2, 3, 5.
        if (c.instance > 0 && (unsigned)c.instance > n)
            Add({c.territory, c.language, UI_CTL_DISTRICT_ENTRY_INSTANCE, (unsigned)c.instance});
        const UiCtlDistrictInfo& s = m_shown;
        // The shown district needs an entry of its own when it has another territory or language,
        // or a number not listed above. Show relies on this to find it after the rebuild.
        if (s.mission != NO_MISSION && (s.territory != c.territory || s.language != c.language ||
                                        (s.instance > 0 && (unsigned)s.instance > n && s.instance != c.instance)))
            Add({s.territory, s.language, s.instance ? UI_CTL_DISTRICT_ENTRY_INSTANCE : UI_CTL_DISTRICT_ENTRY_ANY,
                 (unsigned)std::max(s.instance, 0)});
        unsigned textLanguage = GmCtlShellLanguageGet(0);
        unsigned count;
        const unsigned* languages = GmTerritoryLanguages((unsigned)c.territory, &count);
        for (unsigned i = 0; i < count; ++i) {
            int32_t t = (int32_t)languages[i];
            // Of the territory's other languages only language 0 and the player's text language
            // are offered here; the rest are left to the dialog.
            if (t != c.language && (t == 0 || (unsigned)t == textLanguage)) AddAny(c.territory, t);
        }
        AddOtherRegions((int32_t)NetGameClientGetHomeTerritory(), textLanguage);

        // The earlier selection is kept if it is still listed; failing that, the current district
        // is selected.
        unsigned match = Find(remembered);
        if (match == CTL_DROPLIST_INDEX_NULL)
            match =
                Find({c.territory, c.language, c.instance ? UI_CTL_DISTRICT_ENTRY_INSTANCE : UI_CTL_DISTRICT_ENTRY_ANY,
                      (unsigned)std::max(c.instance, 0)});
        // Only a current district from outside the tables has no entry; it shows none.
        if (match != CTL_DROPLIST_INDEX_NULL)
            FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, (void*)(uintptr_t)match, nullptr);
    }

    // The last entry that matches. The list holds entries in their coded form, which cuts the server's languages and
    // numbers to its fields: the wanted one is cut alike.
    unsigned Find(const UiCtlDistrictEntry& entry) const {
        // Without this round trip a number above the maximum would be stored capped but searched
        // uncapped, and never be found.
        const UiCtlDistrictEntry wanted = UiCtlDistrictDecodeEntry(UiCtlDistrictEncodeEntry(entry));
        FrameId list = List();
        unsigned found = CTL_DROPLIST_INDEX_NULL;
        for (unsigned i = 0, count = CtlDropListGetCount(list); i < count; ++i)
            if (MatchesEntry(wanted, UiCtlDistrictDecodeEntry(CtlDropListGetItemData(list, i)))) found = i;
        return found;
    }

    void Show(const UiCtlDistrictInfo& s) {
        // Nothing to do for an unchanged district, which also keeps repeated calls from rebuilding
        // the list.
        if (s == m_shown) return;
        // Set before Rebuild, which reads m_shown to decide whether this district needs an extra
        // entry.
        m_shown = s;
        Rebuild();
        unsigned index =
            Find({s.territory, s.language, s.instance ? UI_CTL_DISTRICT_ENTRY_INSTANCE : UI_CTL_DISTRICT_ENTRY_ANY,
                  (unsigned)std::max(s.instance, 0)});
        if (index == CTL_DROPLIST_INDEX_NULL) {
            // Left out as a territory outside the tables; any other district is always listed.
            ASSERT_TEXT(UiCtlDistrictRegionOf(s.territory) == UI_CTL_DISTRICT_REGIONS, "entryWasFound");
            return;
        }
        FrameSendMsg(List(), CTL_DROPLIST_MSG_SELECT, (void*)(uintptr_t)index, nullptr);
    }

    void SetCurrent(const UiCtlDistrictInfo& c) {
        if (c == m_current) return;
        m_current = c;
        // Closed first so that the entries do not change under an open list.
        CtlDropListClose(List());
        Rebuild();
        // While a wait has the list disabled, m_shown keeps the pending choice. Cancelling, or the
        // end of the travel, then shows the new m_current.
        if (FrameIsEnabled(List())) Show(c);
    }

    // A number the counts say does not exist is sent as any district.
    UiCtlDistrictInfo Sent(UiCtlDistrictInfo d) const {
        // Without counts nothing is known and the number stands. Otherwise only a count of zero
        // for the language turns it into 0, any district; a number above a nonzero count goes out
        // unchanged.
        if (DistrictCountsGetStatus((unsigned)d.mission, d.territory) != DISTRICT_COUNTS_NONE &&
            DistrictCountsGet((unsigned)d.mission, d.territory, d.language) == 0)
            d.instance = 0;
        return d;
    }
    void Report(const UiCtlDistrictInfo& d) {
        // The notification points to a local, so the receiver has to copy what it wants to keep.
        UiCtlDistrictInfo sent = Sent(d);
        FrameNotify(m_frameId, UI_CTL_DISTRICT_NOTIFY_CHOSEN, &sent, nullptr);
    }
    void Travel(const UiCtlDistrictInfo& d) {
        UiCtlDistrictInfo sent = Sent(d);
        FrameBroadcastMsg(UI_MSG_TRAVEL, &sent, nullptr);
        // Lasts until EndTravel, which a party error, a district refresh or a party district
        // change of zero brings about.
        SetWait(WAIT_TRAVEL, true);
    }

    // The map's own district: the region code stands for the language, as the mission client keeps it.
    static bool IsCurrentMap(const UiCtlDistrictInfo& d) {
        return (uint32_t)d.mission == MissionCliGetMissionId() &&
               (unsigned)d.territory == NetGameClientGetTerritory() &&
               UiCtlDistrictRegionCode(d.territory, d.language) == MissionCliGetDistrictRegion() &&
               d.instance == MissionCliGetDistrict();
    }

    void Choose(unsigned index) {
        if (index == CTL_DROPLIST_INDEX_NULL) return;
        UiCtlDistrictEntry e = UiCtlDistrictDecodeEntry(CtlDropListGetItemData(List(), index));
        const UiCtlDistrictInfo& c = m_current;
        UiCtlDistrictInfo d;
        switch (e.kind) {
        case UI_CTL_DISTRICT_ENTRY_ANY:
        case UI_CTL_DISTRICT_ENTRY_CHOOSE_AT: d = {c.mission, e.territory, e.language, 0}; break;
        // The dialog starts from the current territory and language, with no particular number.
        case UI_CTL_DISTRICT_ENTRY_CHOOSE: d = {c.mission, c.territory, c.language, 0}; break;
        case UI_CTL_DISTRICT_ENTRY_INSTANCE: d = {c.mission, e.territory, e.language, (int32_t)e.number}; break;
        default: ASSERT_SWITCH(e.kind);
        }
        // Comes before the dialog and the confirmation on purpose: the list shows the choice
        // meanwhile, and the confirmation's travel button reads it back from m_shown.
        Show(d);
        if (e.kind == UI_CTL_DISTRICT_ENTRY_CHOOSE || e.kind == UI_CTL_DISTRICT_ENTRY_CHOOSE_AT) {
            ASSERT_TEXT(!FrameGetChild(m_frameId, UI_CTL_DISTRICT_CHILD_DIALOG),
                        "!FrameGetChild(m_frameId, CHILD_SELECTION_DIALOG)");
            unsigned style = DIALOG_STYLE | (Travels() ? UI_CTL_DISTRICT_DIALOG_STYLE_TRAVEL : 0);
            FrameId dialog =
                FrameCreate(m_frameId, style, UI_CTL_DISTRICT_CHILD_DIALOG, UiCtlDistrictDialogProc, 0, nullptr);
            // The dialog is created without parameters and learns its starting district from this
            // message.
            FrameSendMsg(dialog, UI_CTL_DISTRICT_MSG_SET, &d, nullptr);
            SetWait(WAIT_DIALOG, true);
            return;
        }
        // Without the travel style the choice is simply reported at once, with no confirmation and
        // no wait.
        if (!Travels()) {
            Report(d);
            return;
        }
        // The player is already in this district, so there is nothing to confirm.
        if (IsCurrentMap(d)) return;
        const CodedString* text = TextEncodeId(TEXT_CONFIRM_TRAVEL);
        FrameId box = FrameCreate(m_frameId, CONFIRM_STYLE, UI_CTL_DISTRICT_CHILD_CONFIRM, UiCtlDlgMsgProc,
                                  (uintptr_t)&text, nullptr);
        FrameAddClass(box, UiCtlDlgProc, 0);
        DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_6, TextEncodeId(TEXT_TRAVEL));
        DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_4, TextEncodeId(TEXT_CANCEL));
        // Cleared in OnChildNotify by either of the two buttons.
        SetWait(WAIT_CONFIRM, true);
    }

    void Opening() {
        FrameId list = List();
        const UiCtlDistrictInfo& c = m_current;
        unsigned status = DistrictCountsGetStatus((unsigned)c.mission, c.territory);
        switch (status) {
        case DISTRICT_COUNTS_NONE:
        case DISTRICT_COUNTS_STALE:
            // The answer comes later as UI_MSG_DISTRICT_COUNTS. Until then the list stays closed
            // and disabled, and OnUiMsg opens it again.
            CtlDropListClose(list);
            DistrictCountsQuery((unsigned)c.mission, c.territory);
            SetWait(WAIT_COUNTS, true);
            break;
        case DISTRICT_COUNTS_FRESH:
            // The list has already opened when this runs, so it is closed, refilled from the fresh
            // counts and opened again.
            CtlDropListClose(list);
            Rebuild();
            CtlDropListOpen(list);
            break;
        default: ASSERT_SWITCH(status);
        }
    }

    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == UI_CTL_DISTRICT_CHILD_LIST) {
            // For a selection the index travels in the data pointer itself; the dialog below
            // passes a pointer to a district instead.
            if (notify.notifyId == CTL_DROPLIST_NOTIFY_SELECT) Choose((unsigned)(uintptr_t)notify.data);
            if (notify.notifyId == CTL_DROPLIST_NOTIFY_OPENED) Opening();
        } else if (notify.childCode == UI_CTL_DISTRICT_CHILD_DIALOG) {
            const UiCtlDistrictInfo* d = (const UiCtlDistrictInfo*)notify.data;
            if (notify.notifyId == UI_CTL_DISTRICT_DIALOG_NOTIFY_OK) {
                // The dialog's wait ends first; Travel then sets a wait of its own.
                SetWait(WAIT_DIALOG, false);
                if (Travels())
                    Travel(*d);
                else
                    Report(*d);
            } else if (notify.notifyId == UI_CTL_DISTRICT_DIALOG_NOTIFY_CANCEL) {
                SetWait(WAIT_DIALOG, false);
                Show(m_current);
            } else if (notify.notifyId == UI_CTL_DISTRICT_DIALOG_NOTIFY_CHANGED) {
                // The list follows the dialog while the player is still choosing, and the wait
                // goes on.
                Show(*d);
            }
        } else if (notify.childCode == UI_CTL_DISTRICT_CHILD_CONFIRM) {
            if (notify.notifyId == DLG_MSG_NOTIFY_BTN_6) {
                SetWait(WAIT_CONFIRM, false);
                // m_shown holds the choice that Choose displayed before it asked.
                Travel(m_shown);
            } else if (notify.notifyId == DLG_MSG_NOTIFY_BTN_4) {
                SetWait(WAIT_CONFIRM, false);
                Show(m_current);
            }
        }
    }

    void EndTravel() {
        SetWait(WAIT_TRAVEL, false);
        // Drops the pending choice; if the travel has already made it the current district,
        // nothing is rebuilt.
        Show(m_current);
    }

    void OnUiMsg(unsigned msgId, const void* data) {
        switch (msgId) {
        case UI_MSG_PARTY_ERROR:
        case UI_MSG_DISTRICT_REFRESH: EndTravel(); break;
        case UI_MSG_PARTY_DISTRICT_CHANGE:
            // A nonzero value leaves the wait running.
            if (!*(const uint32_t*)data) EndTravel();
            break;
        case UI_MSG_DISTRICT_COUNTS: {
            const int32_t* words = (const int32_t*)data;
            // The list may have moved to another map or territory since the query, so an answer
            // for a different one, or one this control is not waiting for, must not open it.
            if (words[0] != m_current.mission || words[1] != m_current.territory || !(m_waitFlags & 1u << WAIT_COUNTS))
                return;
            SetWait(WAIT_COUNTS, false);
            Rebuild();
            CtlDropListOpen(List());
            break;
        }
        }
    }

    // The control's own state is half of the list's condition, so a change has to be passed on.
    void OnEnable(void*, void*) { UpdateEnabled(); }
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameId list = List();
        // Width 0 is not asked for: the list is measured within the given width, and OnMeasure
        // does the same, so the two agree on the height.
        Vec2 preferred = FrameGetPreferredSizeWithin(list, {layout.width, 0});
        float width = FrameTestStyles(m_frameId, UI_CTL_DISTRICT_STYLE_FULL_WIDTH) ? layout.width : preferred.x;
        FrameSetRect(list, {0, 0}, {width, preferred.y});
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        measure.size[1] = FrameGetPreferredSizeWithin(List(), {measure.width, 0}).y;
    }
};

} // namespace

// How many numbered districts to list, at least 1. Missing counts and a count of 0 both give 1,
// and the cap bounds the number of entries Rebuild adds.
unsigned IUiCtlDistrict::CountedDistricts(const UiCtlDistrictInfo& c) {
    if (DistrictCountsGetStatus((unsigned)c.mission, c.territory) == DISTRICT_COUNTS_NONE) return 1;
    unsigned n = DistrictCountsGet((unsigned)c.mission, c.territory, c.language);
    if (n > UI_CTL_DISTRICT_NUMBER_MAX) {
        LogMsgA(LOG_TYPE_ERROR, "District: %u districts of map %d clamped", n, c.mission);
        n = UI_CTL_DISTRICT_NUMBER_MAX;
    }
    return std::max(1u, n);
}

uint32_t UiCtlDistrictEncodeEntry(const UiCtlDistrictEntry& e) {
    // Layout from the top: 8 bits territory, 8 language, 4 kind, 12 number. Territory 2, language
    // 3, kind 1 and number 5 give 0x02031005. The cap on the number must fit its 12 bits, or it
    // would spill into the kind.
    unsigned number = std::min(e.number, UI_CTL_DISTRICT_NUMBER_MAX);
    return (uint32_t)(uint8_t)e.territory << 24 | (uint32_t)(uint8_t)e.language << 16 | (e.kind & 0xF) << 12 | number;
}

UiCtlDistrictEntry UiCtlDistrictDecodeEntry(uint32_t data) {
    // The signed casts restore negative values: -1 is packed as 0xFF and comes back as -1. Values
    // outside the signed 8-bit range do not survive, so 200 returns as -56.
    return {(int8_t)(data >> 24), (int8_t)(data >> 16), data >> 12 & 0xF, data & 0xFFF};
}

// Territories 1, 3 and 4 share region 3. An unknown territory yields UI_CTL_DISTRICT_REGIONS,
// which callers must check for before asking for a text.
unsigned UiCtlDistrictRegionOf(int32_t territory) {
    switch (territory) {
    case 0: return 0;
    case 6: return 1;
    case 5: return 2;
    case 1:
    case 3:
    case 4: return 3;
    case 2: return 4;
    case UI_CTL_DISTRICT_INTERNATIONAL: return 5;
    default: return UI_CTL_DISTRICT_REGIONS;
    }
}

TextStringId UiCtlDistrictRegionText(unsigned region) {
    // Regions 1 to 3 share one text; the region code's name in UiCtlDistrictLabel tells them
    // apart.
    static const TextStringId kTexts[UI_CTL_DISTRICT_REGIONS] = {68161, 68162, 68162, 68162, 68163, 68164};
    ASSERT(region < UI_CTL_DISTRICT_REGIONS);
    return kTexts[region];
}

// Territories 1, 3, 4, 5 and 6 have one fixed code whatever the language, with 5 and 6 sharing 7.
// Elsewhere the language number itself is the code.
unsigned UiCtlDistrictRegionCode(int32_t territory, int32_t language) {
    switch (territory) {
    case 1: return 1;
    case 3: return 6;
    case 4: return 8;
    case 5:
    case 6: return 7;
    default: return (unsigned)language;
    }
}

// Needs a territory from the tables, since the region text asserts on any other; Add checks this
// before calling. The international region is shown by its name alone, the others with the name of
// the region code.
const CodedString* UiCtlDistrictLabel(int32_t territory, int32_t language) {
    unsigned region = UiCtlDistrictRegionOf(territory);
    const CodedString* name = TextEncodeId(UiCtlDistrictRegionText(region));
    if (region == 5) return name;
    const CodedString* code = TextEncodeId(MissionCliGetRegionName(UiCtlDistrictRegionCode(territory, language)));
    return TextEncode(TEXT_LABEL, PARAM_CODED_1, name, PARAM_CODED_2, code, 0);
}

unsigned UiCtlDistrictProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // The param is empty until the instance exists, so the control's own messages are handled only
    // after creation. Everything else goes to CtlInstanceProc.
    if (hdr.param && *hdr.param) {
        District& district = *static_cast<District*>(CtlInstanceGet(hdr));
        switch (hdr.msgId) {
        case UI_CTL_DISTRICT_MSG_SET:
            ASSERT(data);
            district.SetCurrent(*(const UiCtlDistrictInfo*)data);
            return FrameDefProc(header, data, result);
        case UI_MSG_PARTY_ERROR:
        case UI_MSG_DISTRICT_REFRESH:
        case UI_MSG_PARTY_DISTRICT_CHANGE:
        case UI_MSG_DISTRICT_COUNTS: district.OnUiMsg(hdr.msgId, data); return FrameDefProc(header, data, result);
        }
    }
    return CtlInstanceProc<District>(header, data, result);
}
