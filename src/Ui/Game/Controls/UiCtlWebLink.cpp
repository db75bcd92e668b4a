/*
 * Makes text buttons act as links in two forms. The plain form keeps a link number in the frame's
 * parameter and takes both caption and URL id from one table. The other form is an instance around
 * a button child: a setter message stores a link type with its values, checks whether an address
 * comes out of them, and then renews the tooltip. The address itself is not stored; the check, the
 * tooltip and the click each build it again from the same fields. A setter has to come before the
 * first click, because the initial type has no address form.
 */
#include "Ui/Game/Controls/UiCtlWebLink.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Const/ConstChar.h"
#include "Const/ConstMission.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Text/Text.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Game/Controls/UiTip.h"

namespace {

constexpr unsigned URL_CHARS = 256;
constexpr unsigned URL_ID_WIKI_PAGE = 20;
constexpr unsigned CHALLENGES = 1452;
constexpr unsigned MISSION_MAPS = 2;
constexpr unsigned MISSION_TYPE_EXPLORABLE = 2;
constexpr unsigned GUILD_NAME_CHARS = 128;
constexpr unsigned BUTTON_STYLE = 0x300;
constexpr TextStringId TEXT_LITERAL = 8; // shows its literal parameter
constexpr unsigned PARAM_LITERAL = 7;
constexpr unsigned TIP_STYLE = 8192;
constexpr float TALL_EXTRA = 8;
constexpr unsigned NOTIFY_AVAILABLE = FRAME_NOTIFY_EX;
constexpr unsigned NOTIFY_CHILD = FRAME_NOTIFY_EX + 1;

// One fixed link: the URL id it opens and the caption it shows. Different links may share a
// caption, as URL ids 26 and 31 do with text 40153.
struct UrlInfo {
    uint32_t urlId;
    TextStringId textId;
};
// The index is the link number callers pass, so the order is part of the interface: link 0 opens
// URL id 26, link 11 opens URL id 4. An entry added in the middle would shift the links after it.
const UrlInfo s_urlInfo[UI_CTL_URL_LINKS] = {
    {26, 40153}, {27, 13},    {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},    {33, 89069}, {34, 16},
    {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044}, {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518},
    {44, 87519}, {45, 87520}, {46, 87521}, {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
};

// The whole word is compared before it serves as an index, so a number of 26 or more stops at the
// assertion.
const UrlInfo& Link(uintptr_t url) {
    ASSERT(url < arrsize(s_urlInfo));
    return s_urlInfo[url];
}

struct WebLink : CtlInstance {
    // Starts as available, so a first setter whose address can be built sends no notification; one
    // whose address comes out empty does.
    uint32_t m_pageIsAvailable = 1;
    // UI_CTL_WEB_LINK_TYPES stands for no target yet.
    unsigned m_linkType = UI_CTL_WEB_LINK_TYPES;
    // Holds the terminated name for guild links and is empty for the other types.
    TArray<char16_t> m_guildName;
    // The id of the link type; m_value2 is the mission map and stays 0 except for map links.
    uint32_t m_value = 0, m_value2 = 0;

    FrameId Button() const { return FrameGetChild(m_frameId, 0); }

    void OnCreate(uintptr_t) {
        // Child code 0 is what Button() and OnChildNotify look for. The caption given here stays
        // until a set-text message replaces it.
        FrameCreate(m_frameId, BUTTON_STYLE, 0, CtlTextBtnProc, (uintptr_t)TextEncodeId(3), nullptr);
        FrameRegisterMsg(m_frameId, FRAME_MSG_LANGUAGE);
    }
    void BuildUrl(char* url) const {
        // An empty array has no terminated text to point at, so an empty literal takes its place.
        UiCtlWebLinkBuildUrl(m_linkType, m_value, m_value2, m_guildName.Count() ? m_guildName.Ptr() : u"", url,
                             URL_CHARS);
    }
    void UpdateTip() {
        // The language broadcast can arrive before any setter, and building an address for the
        // initial type would run into the assertion for unknown types.
        if (m_linkType == UI_CTL_WEB_LINK_TYPES || !m_pageIsAvailable) return;
        char url[URL_CHARS], text[URL_CHARS];
        BuildUrl(url);
        UiCtlWebLinkTipText(url, text, sizeof text);
        char16_t wide[URL_CHARS];
        StrFromUtf8(wide, URL_CHARS, text);
        TArray<CodedString> coded;
        // The address is plain text with no text id of its own, so it travels as the parameter of
        // a text that shows just that parameter.
        TextEncodeTo(&coded, TEXT_LITERAL, PARAM_LITERAL, wide, 0);
        // The size is given in bytes, hence the multiplication by the size of a coded unit.
        FrameSetTooltip(Button(), TIP_STYLE, UiTipTextProc, coded.Ptr(), coded.Count() * sizeof(CodedString));
    }
    // Drops the old guild name along with the old target. The guild setter therefore fills in its
    // name after this call, not before.
    void Set(unsigned type, uint32_t value, uint32_t value2 = 0) {
        m_linkType = type;
        m_guildName.Trunc(0);
        m_value = value;
        m_value2 = value2;
    }
    // A page is available while its address can be built: without the deployment's sites it cannot.
    void CheckAvailable() {
        char url[URL_CHARS];
        BuildUrl(url);
        const uint32_t available = url[0] != 0;
        // The parent hears about changes only: two setters in a row that both give an address
        // cause no notification.
        if (m_pageIsAvailable == available) return;
        m_pageIsAvailable = available;
        FrameNotify(m_frameId, NOTIFY_AVAILABLE, (void*)(uintptr_t)available, nullptr);
    }
    void OnLanguage(void*, void*) { UpdateTip(); }
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != 0) return;
        if (notify.notifyId == CTL_TEXT_BTN_NOTIFY_CLICK) {
            // The parent is expected to keep an unavailable link from being clicked, using the
            // notification or the available query.
            ASSERT(m_pageIsAvailable);
            char url[URL_CHARS];
            BuildUrl(url);
            UiOpenUrlString(url);
        } else if (notify.notifyId == CTL_TEXT_BTN_NOTIFY_TEXT) {
            // The button's text notification is passed up under this control's own code, since the
            // parent has no direct tie to the button.
            FrameNotify(m_frameId, NOTIFY_CHILD, notify.data, nullptr);
        }
    }
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameSetMargins(Button(), LEFT | FILL_V | STACK_H, &rect, nullptr);
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = FrameGetPreferredSize(Button());
        measure.size[0] = size.x;
        // The tall style adds to the height alone: a button of 60 by 20 units measures 60 by 28.
        measure.size[1] = size.y + (FrameTestStyles(m_frameId, UI_CTL_WEB_LINK_STYLE_TALL) ? TALL_EXTRA : 0);
    }
};

// Handles the setters and returns 1, or returns 0 for a message that is not a setter so that the
// caller can go on with the queries. Each setter checks its value before it changes the link.
unsigned WebLinkMsg(WebLink& link, unsigned msgId, void* data) {
    // For the guild and map setters data is a pointer, and this word is not used there.
    uint32_t value = (uint32_t)(uintptr_t)data;
    switch (msgId) {
    case UI_CTL_WEB_LINK_MSG_SET_URL:
        ASSERT_TEXT(value != URL_ID_NONE, "urlId != URL_ID_NONE");
        ASSERT_TEXT(value < URL_IDS, "urlId < URL_IDS");
        link.Set(UI_CTL_WEB_LINK_URL, value);
        break;
    case UI_CTL_WEB_LINK_MSG_SET_QUEST:
        ASSERT_TEXT(value < CHALLENGES, "challengeId < CHALLENGES");
        link.Set(UI_CTL_WEB_LINK_QUEST, value);
        break;
    case UI_CTL_WEB_LINK_MSG_SET_GUILD: {
        const char16_t* name = (const char16_t*)data;
        ASSERT_TEXT(name, "guildName");
        ASSERT_TEXT(name[0], "guildName[0]");
        link.Set(UI_CTL_WEB_LINK_GUILD, 0);
        unsigned length = StrLen(name);
        // A longer name is cut to 127 units, which leaves room for the terminator within 128.
        if (length >= GUILD_NAME_CHARS) length = GUILD_NAME_CHARS - 1;
        for (unsigned i = 0; i < length; ++i)
            link.m_guildName.Add(name[i]);
        link.m_guildName.Add(u'\0');
        break;
    }
    case UI_CTL_WEB_LINK_MSG_SET_MAP: {
        const UiCtlWebLinkMap& map = *(const UiCtlWebLinkMap*)data;
        ASSERT_TEXT(map.missionId < MISSIONS, "msg.missionId < MISSIONS");
        ASSERT_TEXT(map.missionMap < MISSION_MAPS, "msg.missionMap < MISSION_MAPS");
        link.Set(UI_CTL_WEB_LINK_MAP, map.missionId, map.missionMap);
        break;
    }
    case UI_CTL_WEB_LINK_MSG_SET_SKILL:
        ASSERT_TEXT(value < SKILLS, "skillId < SKILLS");
        link.Set(UI_CTL_WEB_LINK_SKILL, value);
        break;
    case UI_CTL_WEB_LINK_MSG_SET_PROFESSION:
        ASSERT_TEXT(value < CHAR_PROFESSIONS, "professionId < CHAR_PROFESSIONS");
        link.Set(UI_CTL_WEB_LINK_PROFESSION, value);
        break;
    default: return 0;
    }
    // The order matters: UpdateTip reads the flag that CheckAvailable has just brought up to date.
    link.CheckAvailable();
    link.UpdateTip();
    return 1;
}

} // namespace

void UiCtlWebLinkBuildUrl(unsigned linkType, uint32_t value, uint32_t value2, const char16_t* guildName, char* url,
                          unsigned chars) {
    ASSERT_TEXT(url, "urlText");
    ASSERT_TEXT(chars, "charCount");
    // A plain URL id already names a whole address, so it needs no page name and leaves before the
    // encyclopaedia forms.
    if (linkType == UI_CTL_WEB_LINK_URL) {
        UrlGet(value, chars, url); // empty without the deployment's sites
        return;
    }
    char page[URL_CHARS];
    switch (linkType) {
    case UI_CTL_WEB_LINK_QUEST: snprintf(page, sizeof page, "Game_link:Quest_%u", value); break;
    case UI_CTL_WEB_LINK_GUILD: {
        // One UTF-16 unit needs at most 3 bytes in UTF-8, and a surrogate pair needs 4 for its two
        // units, so 127 units take at most 381 of these 385 bytes.
        char utf8[GUILD_NAME_CHARS * 3 + 1];
        StrToUtf8(utf8, sizeof utf8, guildName);
        snprintf(page, sizeof page, "Guild:");
        // The encoded name starts over the terminator of the 6 characters of "Guild:", with the
        // 250 bytes left in the page buffer as its limit.
        UrlEncode(page + 6, utf8, sizeof page - 6);
        break;
    }
    case UI_CTL_WEB_LINK_MAP:
        // Map 0 is the outpost whatever the mission's type. For mission 55, map 0 gives
        // "Game_link:Outpost_55", while map 1 gives the Explorable or the Mission form depending
        // on the type in the mission's constant data.
        if (value2 == 0)
            snprintf(page, sizeof page, "Game_link:Outpost_%u", value);
        else if (ConstMissionGetClientData(value)->type == MISSION_TYPE_EXPLORABLE)
            snprintf(page, sizeof page, "Game_link:Explorable_%u", value);
        else
            snprintf(page, sizeof page, "Game_link:Mission_%u", value);
        break;
    case UI_CTL_WEB_LINK_SKILL: snprintf(page, sizeof page, "Game_link:Skill_%u", value); break;
    case UI_CTL_WEB_LINK_PROFESSION: snprintf(page, sizeof page, "Game_link:Skills_for_profession_%u", value); break;
    default: ASSERT_SWITCH(linkType);
    }
    // The finished page name is joined to the address behind the encyclopaedia's URL id; an empty
    // result is what CheckAvailable reads as unavailable.
    UrlGetPage(URL_ID_WIKI_PAGE, page, chars, url);
}

void UiCtlWebLinkTipText(const char* url, char* text, unsigned chars) {
    // Secure addresses lose their scheme too, or an encyclopaedia address would be cut to "https:".
    for (const char* scheme : {"http://", "https://"}) {
        size_t length = strlen(scheme);
        // Case does not matter in a scheme. The two prefixes exclude each other, as they differ at
        // the fifth character, so their order in the list has no effect.
        if (!strncasecmp(url, scheme, length)) {
            url += length;
            break;
        }
    }
    snprintf(text, chars, "%s", url);
    // This has to follow the removal of the scheme: the first slash is then the one that ends the
    // host, and everything from it on is dropped. Other addresses keep their path.
    if (UiIsWikiUrl(text)) {
        if (char* slash = strchr(text, '/')) *slash = 0;
    }
}

unsigned UiCtlUrlProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        // The frame becomes a text button itself instead of holding one, with the link's caption
        // as the button's create parameter.
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = CtlTextBtnProc;
        *create.baseCreateParam = (uintptr_t)TextEncodeId(Link(create.createParam).textId);
        return 0;
    }
    // The parameter word holds the link number itself, not a pointer, so nothing has to be freed
    // when the frame goes.
    case FRAME_MSG_CREATE: *hdr.param = (void*)*(const uintptr_t*)data; break;
    case FRAME_MSG_NOTIFY_SELF:
        if (((const FrameMsgNotify*)data)->notifyId == CTL_TEXT_BTN_NOTIFY_CLICK)
            UiOpenUrl(Link((uintptr_t)*hdr.param).urlId);
        break;
    case UI_CTL_URL_MSG_SET:
        // Caption and stored number change together, so the next click opens the link that is
        // shown.
        CtlTextBtnSetCodedText(hdr.frameId, TextEncodeId(s_urlInfo[(uintptr_t)data].textId));
        *hdr.param = data;
        return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlWebLinkProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // These messages need the instance. Without one they go on to CtlInstanceProc like the rest.
    if (hdr.msgId >= UI_CTL_WEB_LINK_MSG_SET_URL && hdr.msgId <= UI_CTL_WEB_LINK_MSG_SET_TEXT && hdr.param &&
        *hdr.param) {
        WebLink& link = *static_cast<WebLink*>(CtlInstanceGet(hdr));
        if (WebLinkMsg(link, hdr.msgId, data)) return 0;
        switch (hdr.msgId) {
        case UI_CTL_WEB_LINK_MSG_GET_TEXT: {
            TArray<char16_t>* text = (TArray<char16_t>*)data;
            ASSERT_TEXT(text, "decodedText");
            char16_t buffer[URL_CHARS];
            unsigned length = CtlTextBtnGetText(link.Button(), buffer, URL_CHARS);
            // The caller's array is replaced, not extended, and its count includes the terminator:
            // a caption of 5 characters leaves 6 elements.
            text->Trunc(0);
            for (unsigned i = 0; i < length; ++i)
                text->Add(buffer[i]);
            text->Add(u'\0');
            return 0;
        }
        case UI_CTL_WEB_LINK_MSG_GET_AVAILABLE:
            ASSERT_TEXT(data, "pageIsAvailable");
            *(uint32_t*)data = link.m_pageIsAvailable;
            return 0;
        // Changes the caption alone; the target, the availability flag and the tooltip stay as the
        // last setter left them.
        case UI_CTL_WEB_LINK_MSG_SET_TEXT: CtlTextBtnSetCodedText(link.Button(), (const CodedString*)data); return 0;
        }
    }
    return CtlInstanceProc<WebLink>(header, data, result);
}
