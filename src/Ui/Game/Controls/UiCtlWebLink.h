// Link texts: a text button bound to one of the game's fixed links (support, account, store and news pages), and
// a text button linking to an encyclopaedia page of a game object (a quest, a guild, a map, a skill, the skills of
// a profession) or to a URL id, which shows the page's host as its tooltip. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

constexpr unsigned UI_CTL_URL_LINKS = 26;
constexpr unsigned UI_CTL_URL_MSG_SET = FRAME_MSG_EX + 11; // a link number below 26

enum : unsigned {
    UI_CTL_WEB_LINK_URL = 0,
    UI_CTL_WEB_LINK_QUEST = 1,
    UI_CTL_WEB_LINK_GUILD = 2,
    UI_CTL_WEB_LINK_MAP = 3,
    UI_CTL_WEB_LINK_SKILL = 4,
    UI_CTL_WEB_LINK_PROFESSION = 5,
    UI_CTL_WEB_LINK_TYPES = 6, // also: none
};
// Setters 84-89 by link type; 90 the shown text into a TArray<char16_t>; 91 the page-available flag into a u32;
// 92 the coded text shown.
enum : unsigned {
    UI_CTL_WEB_LINK_MSG_SET_URL = FRAME_MSG_EX,
    UI_CTL_WEB_LINK_MSG_SET_QUEST = FRAME_MSG_EX + 1,
    UI_CTL_WEB_LINK_MSG_SET_GUILD = FRAME_MSG_EX + 2, // a non-empty wide name
    UI_CTL_WEB_LINK_MSG_SET_MAP = FRAME_MSG_EX + 3,   // a UiCtlWebLinkMap
    UI_CTL_WEB_LINK_MSG_SET_SKILL = FRAME_MSG_EX + 4,
    UI_CTL_WEB_LINK_MSG_SET_PROFESSION = FRAME_MSG_EX + 5,
    UI_CTL_WEB_LINK_MSG_GET_TEXT = FRAME_MSG_EX + 6,
    UI_CTL_WEB_LINK_MSG_GET_AVAILABLE = FRAME_MSG_EX + 7,
    UI_CTL_WEB_LINK_MSG_SET_TEXT = FRAME_MSG_EX + 8,
};
struct UiCtlWebLinkMap {
    unsigned missionId;
    unsigned missionMap; // 0 the outpost, 1 the explorable area or mission
};
constexpr unsigned UI_CTL_WEB_LINK_STYLE_TALL = 0x1000; // 8 units taller

// Create parameter: the link number.
unsigned UiCtlUrlProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlWebLinkProc(const FrameMsgHdr* hdr, void* data, void* result);

// The address of a link of a type with its values (a guild's name for guilds), into at most chars characters.
void UiCtlWebLinkBuildUrl(unsigned linkType, uint32_t value, uint32_t value2, const char16_t* guildName, char* url,
                          unsigned chars);
// The tooltip's text of an address: without a leading scheme, and only the host of an encyclopaedia address.
void UiCtlWebLinkTipText(const char* url, char* text, unsigned chars);
