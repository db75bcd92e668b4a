// The step pages of character creation: each gets the creation context (CrContext.h) as its create parameter.
// The chapter, profession and sex pages fill a card carousel and notify 7 when a card is accepted; the name page
// answers CR_NAME_MSG_GET and CR_NAME_MSG_DROP_FOCUS (CharCreate.h). UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

unsigned CrChapterProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned CrProfessionProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned CrSexProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned CrNameProc(const FrameMsgHdr* hdr, void* data, void* result);

// The pages' carousel is their child 0; an accepted card asks the creation frame for the next step.
constexpr unsigned CR_PAGE_CHILD_CARDS = 0;
constexpr unsigned CR_PAGE_NOTIFY_NEXT = 7;

// The layer operation of the pages' one-layer materials: the texture as it is.
constexpr uint32_t CR_LAYER_OP = 0;

// A card of a texture file in a one-layer material, with its title.
void CrPageAddCard(FrameId cards, uint32_t textureFile, uint32_t loadFlags, uint32_t materialFlags,
                   const float (&texRect)[4], unsigned index, uint32_t titleFlags, TextStringId title);
