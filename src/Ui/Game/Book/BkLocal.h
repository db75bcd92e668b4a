// What the book window's frames share: the book context, the page functions, the art set and the page-turning
// logic.
#pragma once
#include <cstdint>

#include "Const/ConstItem.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Math/Math.h"
#include "Engine/Text/Text.h"

constexpr unsigned BOOK_TYPES = 4;
constexpr unsigned PAGE_INDEX_TOC = 0;
constexpr unsigned BOOK_PAGES_MAX = 18;

// Messages of the presentation frames: a book was opened, the open book changed, the bags changed.
enum : unsigned {
    BK_MSG_OPENED = FRAME_MSG_EX,
    BK_MSG_CHANGED = FRAME_MSG_EX + 1,
    BK_MSG_BAGS_CHANGED = FRAME_MSG_EX + 2,
};
// Notifications of the presentation frame to the book window.
enum : unsigned {
    BK_NOTIFY_CLOSE = 7,
    BK_NOTIFY_ACTION = 8,
    BK_NOTIFY_TAKE_PAGE = 9,    // data: the page index
    BK_NOTIFY_INSERT_PAGE = 10, // data: the page index
};

struct BkBookDef {
    uint32_t pageCount; // pages + 1: the table of contents is page 0
    uint32_t pageMask;  // bit i: page i + 1 is in the book
};
struct BkContext {
    uint32_t itemId;
    uint32_t bookIndex; // ITEM_BOOKS until a book is opened
    uint32_t bookFlags;
    uint32_t headerFileId;
    TextStringId textId;
    uint32_t bookType; // BOOK_TYPES until a book is opened
    uint32_t pageStart;
    BkBookDef bookDef;
};
void BkContextCreate();
void BkContextDestroy();
BkContext* BkContextGet();

// The page's texts as the server sent them; any may be null.
struct BkPageText {
    const CodedString* title;
    const CodedString* missingTitle;
    const CodedString* body;
    const CodedString* cipherText;
};
struct BkPageInfo {
    unsigned pageIndex;
    uint32_t bagItemId; // a page item in the bags, 0: none
    bool collected;
    BkPageText text;
    const ItemPage* pageDef; // null for the table of contents
};

float BkClamp(float value, float low, float high);
unsigned BkGetPageCount();
int BkPageFromItem(uint32_t itemId); // -1: the item fills no page
uint32_t BkFindPageItem(unsigned pageIndex);
void BkGetPageInfo(unsigned pageIndex, BkPageInfo* info);
const CodedString* BkGetPageTitle(const BkPageInfo& info);
const CodedString* BkGetBookTitle();
// Fills the context from the book item and creates or refreshes the presentation; false when the item's book was
// refused (logged). opening: the server opened it (a second opening of the open book closes the window).
bool BkBookOpen(FrameId window, uint32_t itemId, bool opening, uint32_t soundFileId);
void BkPlaySoundAtPlayer(uint32_t soundFileId);

// The page frames. Their base draws the background of a side (BK_MSG_BASE_SIDE: 0 left, 1 right, 2 none) and, on
// the left, the second background while BK_MSG_BASE_FLAG is set; BK_MSG_SHOW_PAGE {page index} shows a page, a
// column's BkTocRange.
enum : unsigned {
    BK_MSG_BASE_FLAG = FRAME_MSG_EX,
    BK_MSG_BASE_SIDE = FRAME_MSG_EX + 1,
    BK_MSG_SHOW_PAGE = FRAME_MSG_EX + 2,
    BK_MSG_PICTURE = FRAME_MSG_EX,    // the page picture's request
    BK_MSG_ENTRY_PAGE = FRAME_MSG_EX, // an entry line's page
};
// Notifications of a page half to its sheet and of an entry line to its column (data: the page).
enum : unsigned {
    BK_ENTRY_NOTIFY_INSERT = 7,
    BK_ENTRY_NOTIFY_GO_TO = 8,
};
enum : unsigned {
    BK_LEFT_REMOVE = 0,
    BK_LEFT_ACTION = 1,
    BK_LEFT_PICTURE = 3,
    BK_LEFT_TITLE = 4,
};
enum : unsigned {
    BK_RIGHT_INSERT = 0,
    BK_RIGHT_FRAME = 2,
    BK_RIGHT_BODY = 3,
    BK_RIGHT_INSERT_TEXT = 4,
    BK_RIGHT_TITLE = 5,
    BK_RIGHT_MISSING = 6,
    BK_RIGHT_NUMBER = 7,
};
enum : unsigned {
    BK_TOC_HEADER = 1,
    BK_TOC_TEXT = 3,
    BK_TOC_TITLE = 4,
    BK_TOC_ENTRY = 16, // and up, one per page of the range
};
enum : unsigned {
    BK_ENTRY_BUTTON = 0,
    BK_ENTRY_TITLE = 1,
    BK_ENTRY_DOTS = 2,
    BK_ENTRY_NUMBER = 3,
};
enum : unsigned {
    BK_PICTURE_SQUARE = 0,
    BK_PICTURE_PORTRAIT = 1,
};
struct BkTocRange {
    uint32_t min, max; // max: one past the last page
    uint32_t side;
};
unsigned BkPageBaseProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned BkPageImageProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned BkLeftPageProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned BkRightPageProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned BkTocColumnProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned BkTocEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
void BkPageImageShow(FrameId picture, uint32_t fromFile, uint32_t fileId, unsigned shape, bool grey);
// A page slot's picture: greyed at half opacity while the page is missing.
void BkPageImageUpdate(FrameId picture, unsigned pageIndex);

// Art.
constexpr unsigned ART_FILES = 11;
// A texture file by id, and the one-layer material of a texture (the texture's reference passes to it).
HGrTexture BkTextureLoad(uint32_t fileId, uint32_t textureFlags);
HGrMaterial BkMaterialCreate(HGrTexture texture, uint32_t texOpFlags);
void BkArtLoad(unsigned bookType);
void BkArtFree();
bool BkArtIsLoaded(unsigned art);
HGrMaterial BkArtGetMaterial(unsigned art); // a new reference
void BkArtGetDims(float* width, float* height, unsigned art);
void BkArtAddCorner(FrameId frameId, bool leftSide, const MathRect& rect);

// The page-turning book's leaf: a spring that moves the fold between x 512 (the right edge) and 0.
constexpr float BK_SPREAD_W = 512, BK_SPREAD_H = 450, BK_PAGE_W = 256;
constexpr unsigned PAGE_ELEMENTS = 6;
enum : uint32_t {
    BK_TURN_BACKWARD = 0,
    BK_TURN_FORWARD = 1,
    BK_TURN_NONE = 2,
};
enum : uint32_t {
    BK_SOUND_TURN = 332789,
    BK_SOUND_RIFFLE = 332791,
    BK_SOUND_SLOW = 332785,
};
struct BkFlipper {
    SmoothDampState spring = {0.15f, 0, 0, 0};
    uint32_t chainSounds = 0; // play the turn sound for each page of a chained turn
    uint32_t direction = BK_TURN_NONE;
    uint32_t dragState = PAGE_ELEMENTS;
    float pressX = 0, pressY = 0;
    uint32_t pressTime = 0;
    int pageBack = -1;
    uint32_t pageCount = 0;
    int pageFront = -1;
    int pageTarget = -1;
    void (*playSound)(uint32_t fileId) = nullptr;
};
unsigned BkBookHitTest(Vec2 point);
void BkFlipperUpdate(BkFlipper* flipper, float seconds);
void BkFlipperTurnTo(BkFlipper* flipper, int page, bool immediate);
void BkFlipperGoTo(BkFlipper* flipper, int page);
// A press of button 0 on the book; false when it starts no drag.
bool BkFlipperPress(BkFlipper* flipper, Vec2 point, uint32_t nowMs);
void BkFlipperDrag(BkFlipper* flipper, float x);
void BkFlipperRelease(BkFlipper* flipper, Vec2 point, uint32_t nowMs);
// The opacity of the shadow and highlight strips beside a fold at pos.
float BkStripOpacity(float pos);

// The page-turning book's children: sheets 0 and 1, the corner buttons; a sheet's: the halves of a page or the
// columns of the contents, and the strips beside the fold.
enum : unsigned {
    BK_BOOK_CLOSE = 2,
    BK_BOOK_CONTENTS = 3,
};
enum : unsigned {
    BK_SHEET_LEFT = 0,
    BK_SHEET_RIGHT = 1,
    BK_SHEET_SHADOW = 2,
    BK_SHEET_HIGHLIGHT = 3,
    BK_SHEET_TOC_LEFT = 4,
    BK_SHEET_TOC_RIGHT = 5,
};
unsigned BkBookProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned BkSheetProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned BkShadowProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned BkCurlProc(const FrameMsgHdr* hdr, void* data, void* result);
// The corner buttons: style 0x1000000 the close look, else the table-of-contents look. Their image: 2 disabled or
// pushed, 1 under the mouse, else 0.
unsigned BkCornerBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned BkCornerBtnImage(bool disabled, bool pushed, bool mouseOver);
// The page button of page lists: BK_PAGE_BTN_MSG_STATE {state}, 0 to 2 or BK_PAGE_BTN_FOLLOW (the button's own),
// and BK_PAGE_BTN_MSG_ROW {image row}; the image is the state's plus 3 per row, none past the last.
enum : unsigned {
    BK_PAGE_BTN_MSG_STATE = FRAME_MSG_EX + 11,
    BK_PAGE_BTN_MSG_ROW = FRAME_MSG_EX + 12,
};
enum : unsigned {
    BK_PAGE_BTN_FOLLOW = 3,
    BK_PAGE_BTN_ROW_INSERT_MODEL = 2,
    BK_PAGE_BTN_ROW_PRESENT = 3,
    BK_PAGE_BTN_ROW_INSERT = 4,
    BK_PAGE_BTN_ROW_NONE = 5,
};
unsigned BkPageBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
// The scrolling view of page texts, whose bars draw in the book's own art.
constexpr unsigned BK_VIEW_STYLE = 0x20100;
unsigned BkViewProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned BkScrollProc(const FrameMsgHdr* hdr, void* data, void* result);
// A drag out of the book starts once the mouse moved this far (squared) from the press.
constexpr float BK_DRAG_START_SQ = 9;
// The cursor of a drag from the source as the target under it answers.
void BkDragFeedback(FrameId source, unsigned accept);
unsigned BkPageBtnImage(unsigned state, unsigned row, bool disabled, bool pushed, bool mouseOver);
unsigned BkCipherPageProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned BkModelPageProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned BkPageGridListProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned BkPageSlotProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned BkNotePageProc(const FrameMsgHdr* hdr, void* data, void* result);
// Where the grid places the slot of the 0-based index, three to a row from the top of an area of the height.
Vec2 BkGridSlotPosition(unsigned index, float areaHeight);
unsigned BkModelBookProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned BkPageGridProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned BkNoteProc(const FrameMsgHdr* hdr, void* data, void* result);
