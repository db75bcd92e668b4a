// The book viewer: the pages of a book item in one of four presentations (a page-turning book, a model book with
// its cipher page, a page grid, a note), inserting page items from the bags and taking pages out again. The
// in-game view creates the window on UI_MSG_BOOK_OPEN and hands it the payload as BOOK_MSG_OPEN. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// {book item id, sound file id (0: none)}: UI_MSG_BOOK_OPEN's payload.
struct BookOpenMsg {
    uint32_t itemId;
    uint32_t soundFileId;
};
constexpr unsigned BOOK_MSG_OPEN = FRAME_MSG_EX;
unsigned BookProc(const FrameMsgHdr* hdr, void* data, void* result);
