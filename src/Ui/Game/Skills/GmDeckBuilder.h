// The deck builder: where the player composes the skill bar of the controlled character or of a hero. It shows the
// agent's attributes, secondary profession, bar with descriptions, and the skills the agent may equip (the sealed
// deck on sealed-deck maps, only the bar's own skills on chapter-5 maps). While it is open for an agent every deck
// builder button of the skill bars is dimmed. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

enum : unsigned {
    DECK_BUILDER_CHILD_ATTRIBUTES = 0,
    DECK_BUILDER_CHILD_PROFESSIONS = 1,
    DECK_BUILDER_CHILD_SEPARATOR = 2,
    DECK_BUILDER_CHILD_LABEL = 3,
    DECK_BUILDER_CHILD_AGENTS = 4,
    DECK_BUILDER_CHILD_SKILLS = 5,
    DECK_BUILDER_CHILD_TEMPLATES = 6,
};
enum : unsigned {
    DECK_BUILDER_SKILLS_CHILD_TOGGLE = 0,
    DECK_BUILDER_SKILLS_CHILD_TEXT_VIEW = 1,
    DECK_BUILDER_SKILLS_CHILD_BAR = 2,
    DECK_BUILDER_SKILLS_CHILD_LIST = 3,
    DECK_BUILDER_SKILLS_CHILD_EMPTY = 4,
    DECK_BUILDER_SKILLS_CHILD_MAP_NOTICE = 5,
};
// Sent to the attributes panel, the skills panel and the bar text view: the agent they show.
constexpr unsigned DECK_BUILDER_MSG_SET_AGENT = FRAME_MSG_EX;

// Create parameter: null, or a word holding the agent to show first (0: the agent chooser's).
unsigned DeckBuilderProc(const FrameMsgHdr* hdr, void* data, void* result);
