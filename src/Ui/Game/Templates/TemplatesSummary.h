// The template summary: a title, then the skill icons, attribute ranks and professions of a skill template or the PvP
// items and upgrades of an equipment template, an error line when a stored template cannot be read, and optionally a
// button that opens the template's text code. What keeps the template from fitting the target agent shows in the
// warning colour. The template tooltip shows a passive one. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

enum : unsigned {
    TEMPLATES_SUMMARY_STYLE_CODE_BUTTON = 0x1000,
    TEMPLATES_SUMMARY_STYLE_PASSIVE = 0x2000, // ignores the mouse, for tooltips; never with the code button
};
enum : unsigned {
    TEMPLATES_SUMMARY_MSG_SET_CODED_TITLE = FRAME_MSG_EX, // data: a coded title, or null for none
    TEMPLATES_SUMMARY_MSG_SET_TITLE,                      // data: a plain title, shown with the next record
    TEMPLATES_SUMMARY_MSG_SET_TARGET,                     // data: the agent the template must fit, 0 for none
    TEMPLATES_SUMMARY_MSG_SET_EQUIP,                      // data: an AccountTemplateDataEquip to show
    TEMPLATES_SUMMARY_MSG_SET_TEMPLATE,                   // data: a stored template's id, 0 for none
    TEMPLATES_SUMMARY_MSG_SET_SKILL,                      // data: an AccountTemplateDataSkill to show
};
enum : unsigned {
    TEMPLATES_SUMMARY_CHILD_CODE = 0,
    TEMPLATES_SUMMARY_CHILD_SKILL = 1,
    TEMPLATES_SUMMARY_CHILD_EQUIP = 2,
    TEMPLATES_SUMMARY_CHILD_ERROR = 4,
    TEMPLATES_SUMMARY_CHILD_TITLE = 5,
};
// Children of the parts: the skill part's icons 0-7 (bar order), attribute line and profession line; the equipment
// part's profession line, and for column k its item image k + 1 and upgrade images k + 11, k + 21 and k + 31.
enum : unsigned {
    TEMPLATES_SUMMARY_SKILL_ATTRIBUTES = 9,
    TEMPLATES_SUMMARY_SKILL_PROFESSIONS = 10,
    TEMPLATES_SUMMARY_EQUIP_PROFESSION = 0,
};
unsigned TemplatesSummaryProc(const FrameMsgHdr* hdr, void* data, void* result);

// The template tooltip: a passive summary of a stored template for a target agent.
struct TemplatesTipCreate {
    uint32_t templateId; // not 0
    uint32_t target;
};
unsigned TemplatesTipProc(const FrameMsgHdr* hdr, void* data, void* result);

// The coded text in the warning colour of the mark-up text control.
const CodedString* TemplatesSummaryWarningText(const CodedString* codedText);
