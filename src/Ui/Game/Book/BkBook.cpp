// The page-turning book: a spread of two sheets, the front one at rest and the back one that the turning leaf
// uncovers, a shadow and a highlight strip beside the fold, and the corner buttons that close the book and go to
// the table of contents.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Ui/Game/Book/BkLocal.h"
#include "Ui/Ui.h"

namespace {

// Runs the page turning of a book shown as two stacked sheet frames. On every update the flipper
// advances, BookUpdate decides which sheet is at rest and which one the leaf turns to, and each
// sheet is told its page and then its layout. The sheets place their two halves and the strips by
// the leaf's position, and pass their children's notifications up to the book, which either turns
// itself or notifies its own parent. Mouse input goes straight to the flipper and shows up at the
// next update.
constexpr unsigned SHEETS = 2;
// The sheet's messages: BK_MSG_SHEET_LAYOUT {pos, isFront, direction}, BK_MSG_SHEET_PAGE {page}.
enum : unsigned {
    BK_MSG_SHEET_LAYOUT = FRAME_MSG_EX,
    BK_MSG_SHEET_PAGE = FRAME_MSG_EX + 1,
    // Shares its number with BK_MSG_SHEET_LAYOUT, which does no harm because one goes to strip
    // frames and the other to sheet frames.
    BK_MSG_STRIP_MIRROR = FRAME_MSG_EX,
};
// The sheet's notifications to the book.
enum : unsigned {
    SHEET_NOTIFY_ACTION = 7,
    SHEET_NOTIFY_INSERT = 10,
    SHEET_NOTIFY_TAKE = 11,
    SHEET_NOTIFY_TOC_INSERT = 13,
    SHEET_NOTIFY_GO_TO = 14,
};
constexpr unsigned ART_SHADOW = 8, ART_HIGHLIGHT = 9;
constexpr uint32_t CURSOR_ART = 134684;
constexpr float STRIP_W = 128, STRIP_MIN_W = 8;
// The close style must keep the value of CORNER_CLOSE_STYLE in BkButton.cpp, where the button
// picks its art by testing it; a corner button without that style gets the contents art.
constexpr unsigned CORNER_CLOSE_STYLE = 0x1000000, CORNER_CONTENTS_STYLE = 0x2000000;

// What a sheet shows: page is -1 for an empty sheet, PAGE_INDEX_TOC for the table of contents,
// otherwise a page of the book.
struct SheetRecord {
    uint32_t isFront;
    int page;
};
// The index into sheets is also the sheet frame's child code. Which of the two is in front changes
// as pages turn, so take the role from isFront and not from the index.
struct Book {
    BkFlipper flipper;
    SheetRecord sheets[SHEETS];
};

struct SheetLayout {
    float pos;
    uint32_t isFront;
    uint32_t direction;
};

uint32_t s_mirror[2]; // the shadow's and the highlight's, shared by all their frames

Book* GetBook(const FrameMsgHdr* hdr) {
    ASSERT(*hdr->param);
    return (Book*)*hdr->param;
}

// Keeps a child that already exists, so going from one page to another reuses the frames and just
// sends them the new page.
void FillHolder(FrameId sheet, unsigned code, FrameProc proc) {
    if (!FrameGetChild(sheet, code)) FrameCreate(sheet, FRAME_STYLE_PARENT_LAYOUT, code, proc, 0, nullptr);
}

void DestroyChild(FrameId parent, unsigned code) {
    if (FrameId child = FrameGetChild(parent, code)) FrameDestroy(child);
}

// Gives the sheet the right kind of children for the page before filling them. Page halves and
// contents columns exclude each other, because SheetLayoutHalves looks for the page halves first
// and would leave contents columns unplaced beside them.
void SheetSetPage(FrameId sheet, int page) {
    const BkContext* context = BkContextGet();
    if (page == -1) {
        for (unsigned code : {BK_SHEET_LEFT, BK_SHEET_RIGHT, BK_SHEET_TOC_LEFT, BK_SHEET_TOC_RIGHT})
            DestroyChild(sheet, code);
        return;
    }
    unsigned count = context->bookDef.pageCount;
    if (page == (int)PAGE_INDEX_TOC) {
        DestroyChild(sheet, BK_SHEET_LEFT);
        DestroyChild(sheet, BK_SHEET_RIGHT);
        FillHolder(sheet, BK_SHEET_TOC_LEFT, BkTocColumnProc);
        FillHolder(sheet, BK_SHEET_TOC_RIGHT, BkTocColumnProc);
        FrameInvalidateRect(sheet);
        // The columns split at 10 and are clamped to the page count: 14 pages give 1 to 10 on the
        // left and 10 to 14 on the right, while 5 pages give 1 to 5 and an empty 5 to 5.
        BkTocRange left = {std::min(count, 1u), std::min(count, 10u), 0};
        BkTocRange right = {std::min(count, 10u), std::min(count, 19u), 1};
        FrameSendMsg(FrameGetChild(sheet, BK_SHEET_TOC_LEFT), BK_MSG_SHOW_PAGE, &left, nullptr);
        FrameSendMsg(FrameGetChild(sheet, BK_SHEET_TOC_RIGHT), BK_MSG_SHOW_PAGE, &right, nullptr);
        return;
    }
    DestroyChild(sheet, BK_SHEET_TOC_LEFT);
    DestroyChild(sheet, BK_SHEET_TOC_RIGHT);
    FillHolder(sheet, BK_SHEET_LEFT, BkLeftPageProc);
    FillHolder(sheet, BK_SHEET_RIGHT, BkRightPageProc);
    FrameInvalidateRect(sheet);
    for (unsigned code : {BK_SHEET_LEFT, BK_SHEET_RIGHT})
        FrameSendMsg(FrameGetChild(sheet, code), BK_MSG_SHOW_PAGE, (void*)(uintptr_t)page, nullptr);
}

void PlaceStrip(FrameId strip, float x, float width, float opacity) {
    FrameSetRect(strip, {x, 0}, {width, BK_SPREAD_H});
    FrameInvalidate(strip);
    FrameSetOpacity(strip, opacity);
}

// Places the halves of one sheet, whether they are pages or contents columns. A sheet emptied by
// page -1 has neither and is left alone. The front sheet fills the spread, while the back sheet is
// squeezed into the part the leaf has turned over.
void SheetLayoutHalves(FrameId sheet, const SheetLayout& layout) {
    FrameId left = FrameGetChild(sheet, BK_SHEET_LEFT), right = FrameGetChild(sheet, BK_SHEET_RIGHT);
    if (!left) left = FrameGetChild(sheet, BK_SHEET_TOC_LEFT);
    if (!right) right = FrameGetChild(sheet, BK_SHEET_TOC_RIGHT);
    if (!left || !right) return;
    FrameId shadow = FrameGetChild(sheet, BK_SHEET_SHADOW), highlight = FrameGetChild(sheet, BK_SHEET_HIGHLIGHT);
    if (layout.isFront) {
        FrameShow(left, 1);
        FrameShow(right, 1);
        FrameSetRect(left, {0.5f, 0}, {BK_PAGE_W, BK_SPREAD_H});
        FrameSetRect(right, {BK_PAGE_W, 0}, {BK_PAGE_W, BK_SPREAD_H});
        // The same frame may have been the back sheet before, with a shifted right half, so the
        // shift is taken back here.
        FrameSetScrollOffset(right, {0, 0});
        FrameShow(shadow, 0);
        FrameShow(highlight, 0);
        return;
    }
    // With no turn under way the back sheet has nothing to show and would otherwise cover the page
    // at rest.
    if (layout.direction == BK_TURN_NONE) {
        for (FrameId child : {left, right, shadow, highlight})
            FrameShow(child, 0);
        return;
    }
    float pos = layout.pos, w, seam;
    uint32_t mirror;
    if (layout.direction == BK_TURN_FORWARD) {
        // The leaf's edge is at pos, and the space from there to the right end is shared equally.
        // On a spread 500 wide, pos 300 gives w = 100: the left half starts at 300, and the right
        // half and the seam at 400.
        w = (BK_SPREAD_W - pos) / 2;
        FrameSetRect(left, {std::round(pos) + 0.5f, 0}, {std::round(w), BK_SPREAD_H});
        FrameSetScrollOffset(left, {0, 0});
        FrameSetRect(right, {std::round(pos + w), 0}, {std::round(w), BK_SPREAD_H});
        seam = pos + w;
        mirror = 1;
    } else {
        // Turning backward, the space left of pos is shared instead: pos 300 gives w = 150, with
        // the halves at 0 and 150 and the seam at 150.
        w = pos / 2;
        FrameSetRect(left, {0.5f, 0}, {std::round(w), BK_SPREAD_H});
        FrameSetRect(right, {std::round(w), 0}, {std::round(w), BK_SPREAD_H});
        seam = w;
        mirror = 0;
        // The strips trade sides with the direction. After the swap the variable shadow holds the
        // highlight's frame, so below the two names mean left of the seam and right of the seam.
        std::swap(shadow, highlight);
    }
    // Shifts the right half by the width it still lacks: for a page 250 wide and w = 100 the
    // offset is -150, and it reaches 0 when the half is a full page wide.
    FrameSetScrollOffset(right, {w - BK_PAGE_W, 0});
    // Halves of 8 units or less are hidden together with their strips, and the rest of the placing
    // is skipped.
    bool shown = w > STRIP_MIN_W;
    for (FrameId child : {left, right, shadow, highlight})
        FrameShow(child, shown);
    if (!shown) return;
    // A strip is as wide as its half up to 128 units, so it does not reach past the half: w = 40
    // gives 40, w = 200 gives 128.
    float s = std::min(w, STRIP_W), a = BkStripOpacity(pos);
    FrameSendMsg(shadow, BK_MSG_STRIP_MIRROR, (void*)(uintptr_t)mirror, nullptr);
    FrameSendMsg(highlight, BK_MSG_STRIP_MIRROR, (void*)(uintptr_t)mirror, nullptr);
    PlaceStrip(shadow, seam - s + 0.5f, s, a);
    PlaceStrip(highlight, seam - 0.5f, s, a);
}

// Common procedure of both strips; which selects the entry of s_mirror and art the material. It
// answers 0 to all messages and does not pass any on to FrameDefProc.
unsigned StripProc(const FrameMsgHdr* hdr, void* data, unsigned which, unsigned art) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        MathRect rect = build.client;
        // Swapping the x ends of the rectangle draws the material mirrored.
        if (s_mirror[which]) std::swap(rect.x0, rect.x1);
        HGrMaterial material = BkArtGetMaterial(art);
        FrameAddMaterial(frameId, &rect, material, {1, 1}, {0, 0}, 0, nullptr);
        HandleClose(material);
        break;
    }
    case BK_MSG_STRIP_MIRROR: {
        uint32_t mirror = (uint32_t)(uintptr_t)data;
        if (s_mirror[which] != mirror) FrameInvalidate(frameId);
        s_mirror[which] = mirror;
        break;
    }
    }
    return 0;
}

// The front sheet is the one that shows the page at rest; the back one the page the leaf turns to.
void BookUpdate(FrameId bookFrame, Book* book, float seconds) {
    if (BkContextGet()->bookIndex == ITEM_BOOKS) return;
    BkFlipper& f = book->flipper;
    BkFlipperUpdate(&f, seconds);
    // SHEETS serves as "not found" in the search below. A sheet that already holds a wanted page
    // keeps it, so when a turn ends the sheets can change roles without being filled again.
    unsigned back = SHEETS, front = SHEETS;
    for (unsigned i = 0; i < SHEETS && back == SHEETS; ++i)
        if (book->sheets[i].page == f.pageBack) back = i;
    // No sheet holds the back page, so the one not showing the front page is given up. With pages
    // {5, 3}, front 5 and back 7, sheet 1 becomes the back and just that sheet is refilled.
    if (back == SHEETS) back = book->sheets[0].page == f.pageFront ? 1 : 0;
    // Skipping the back sheet matters when both pages are equal, since one sheet would otherwise
    // take both roles.
    for (unsigned i = 0; i < SHEETS && front == SHEETS; ++i)
        if (book->sheets[i].page == f.pageFront && i != back) front = i;
    if (front == SHEETS) front = 1 - back;
    ASSERT_TEXT(front != back, "sheetCodeFront != sheetCodeBack");
    const SheetRecord records[SHEETS] = {{0, f.pageBack}, {1, f.pageFront}};
    for (unsigned i = 0; i < SHEETS; ++i) {
        unsigned code = i == 0 ? back : front;
        SheetRecord& sheet = book->sheets[code];
        FrameId frame = FrameGetChild(bookFrame, code);
        bool changed = sheet.page != records[i].page;
        sheet = records[i];
        // The page must go out before the layout, because it creates the halves that the layout
        // message then places.
        if (changed) FrameSendMsg(frame, BK_MSG_SHEET_PAGE, (void*)(uintptr_t)sheet.page, nullptr);
        // The back sheet gets the higher layer, so the turning leaf lies over the page at rest.
        FrameSetLayer(frame, sheet.isFront ? -1 : 0);
        SheetLayout layout = {f.spring.value, sheet.isFront, f.direction};
        FrameSendMsg(frame, BK_MSG_SHEET_LAYOUT, &layout, nullptr);
    }
}

// Refills both sheets even when their page numbers are unchanged, which BookUpdate does not do. It
// serves changes of content behind the same page.
void SendSheetsPage(FrameId bookFrame, const Book& book) {
    for (unsigned code = 0; code < SHEETS; ++code)
        FrameSendMsg(FrameGetChild(bookFrame, code), BK_MSG_SHEET_PAGE, (void*)(uintptr_t)book.sheets[code].page,
                     nullptr);
}

// Takes over the page count before turning, so the flipper works with the current book. The update
// with 0 seconds hands the new pages to the sheets at once instead of at the next frame; page -1
// skips the turn and just refills.
void BookSetPage(FrameId bookFrame, Book* book, int page) {
    book->flipper.pageCount = BkContextGet()->bookDef.pageCount;
    if (page != -1) {
        BkFlipperTurnTo(&book->flipper, page, true);
        BookUpdate(bookFrame, book, 0);
    }
    SendSheetsPage(bookFrame, *book);
}

void BookCreate(FrameId frameId, const FrameMsgHdr* hdr) {
    ASSERT(!*hdr->param);
    // ALLOC gives raw memory, so the book is constructed in place; destroying it takes the
    // explicit destructor call and then MemFree, as in BkBookProc.
    Book* book = new (ALLOC(sizeof(Book))) Book{};
    // Page -1 marks both sheets as empty, so the first update sees a changed page and fills them.
    book->sheets[0] = {1, -1};
    book->sheets[1] = {0, -1};
    book->flipper.playSound = UiPlaySoundFile;
    *hdr->param = book;
    // The strips fetch art 8 and 9 from the loaded set, and BkArtGetMaterial asserts without it;
    // book type 0 includes both.
    BkArtLoad(0);
    FrameCreate(frameId, 0, 0, BkSheetProc, 0, nullptr);
    FrameSetLayer(FrameCreate(frameId, 0, 1, BkSheetProc, 0, nullptr), -1);
    FrameSetLayer(FrameCreate(frameId, CORNER_CLOSE_STYLE, BK_BOOK_CLOSE, BkCornerBtnProc, 0, nullptr), 1);
    FrameSetLayer(FrameCreate(frameId, CORNER_CONTENTS_STYLE, BK_BOOK_CONTENTS, BkCornerBtnProc, 0, nullptr), 1);
    FrameRegisterMsg(frameId, FRAME_MSG_UPDATE);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(CURSOR_ART, path);
    FrameSetCursorArt(frameId, path, 7, 14);
}

void BookChildNotify(FrameId frameId, Book* book, const FrameMsgNotify& notify) {
    void* page = notify.data;
    // The corner buttons are dealt with first and return, so that their notification ids are not
    // taken for those of a sheet.
    if (notify.childCode == BK_BOOK_CLOSE || notify.childCode == BK_BOOK_CONTENTS) {
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
        if (notify.childCode == BK_BOOK_CLOSE)
            FrameNotify(frameId, BK_NOTIFY_CLOSE, nullptr, nullptr);
        else
            BkFlipperGoTo(&book->flipper, PAGE_INDEX_TOC);
        return;
    }
    switch (notify.notifyId) {
    case SHEET_NOTIFY_INSERT:
    case SHEET_NOTIFY_TOC_INSERT: FrameNotify(frameId, BK_NOTIFY_INSERT_PAGE, page, nullptr); break;
    case SHEET_NOTIFY_ACTION: FrameNotify(frameId, BK_NOTIFY_ACTION, nullptr, nullptr); break;
    case SHEET_NOTIFY_TAKE:
        // The sheet's child code indexes sheets, so the page reported is the one on the sheet that
        // sent the notification.
        FrameNotify(frameId, BK_NOTIFY_TAKE_PAGE, (void*)(uintptr_t)book->sheets[notify.childCode].page, nullptr);
        break;
    case SHEET_NOTIFY_GO_TO: BkFlipperGoTo(&book->flipper, (int)(uintptr_t)page); break;
    }
}

} // namespace

unsigned BkSheetProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId sheet = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameSetMouseFlags(sheet, 0, 0xFFFFFFFF);
        FrameSetLayer(FrameCreate(sheet, FRAME_STYLE_HIDDEN, BK_SHEET_SHADOW, BkShadowProc, 0, nullptr), 1);
        FrameSetLayer(FrameCreate(sheet, FRAME_STYLE_HIDDEN, BK_SHEET_HIGHLIGHT, BkCurlProc, 0, nullptr), 1);
        break;
    case BK_MSG_SHEET_LAYOUT: SheetLayoutHalves(sheet, *(const SheetLayout*)data); return 0;
    case BK_MSG_SHEET_PAGE: SheetSetPage(sheet, (int)(uintptr_t)data); return 0;
    case FRAME_MSG_LAYOUT: return 0; // the book places the halves as the leaf turns
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        bool toc = notify.childCode == BK_SHEET_TOC_LEFT || notify.childCode == BK_SHEET_TOC_RIGHT;
        bool half = notify.childCode == BK_SHEET_LEFT || notify.childCode == BK_SHEET_RIGHT;
        // Stays 0 for notifications the book does not handle, and those go to the default
        // procedure. Page halves and contents columns are told apart by child code because both
        // send BK_ENTRY_NOTIFY_INSERT.
        unsigned id = 0;
        if (half && notify.notifyId == BK_ENTRY_NOTIFY_INSERT) id = SHEET_NOTIFY_INSERT;
        if (half && notify.notifyId == BK_NOTIFY_ACTION) id = SHEET_NOTIFY_ACTION;
        if (half && notify.notifyId == BK_NOTIFY_TAKE_PAGE) id = SHEET_NOTIFY_TAKE;
        if (toc && notify.notifyId == BK_ENTRY_NOTIFY_INSERT) id = SHEET_NOTIFY_TOC_INSERT;
        if (toc && notify.notifyId == BK_ENTRY_NOTIFY_GO_TO) id = SHEET_NOTIFY_GO_TO;
        if (!id) break;
        FrameNotify(sheet, id, notify.data, nullptr);
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

unsigned BkShadowProc(const FrameMsgHdr* hdr, void* data, void*) {
    return StripProc(hdr, data, 0, ART_SHADOW);
}

unsigned BkCurlProc(const FrameMsgHdr* hdr, void* data, void*) {
    return StripProc(hdr, data, 1, ART_HIGHLIGHT);
}

unsigned BkBookProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: BookCreate(frameId, hdr); break;
    case FRAME_MSG_DESTROY:
        GetBook(hdr)->~Book();
        MemFree(*hdr->param);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_UPDATE: BookUpdate(frameId, GetBook(hdr), ((const FrameMsgUpdate*)data)->smoothed); break;
    case BK_MSG_OPENED: BookSetPage(frameId, GetBook(hdr), PAGE_INDEX_TOC); return 0;
    case BK_MSG_CHANGED:
        // The page count may have changed along with the content, so the flipper gets it before
        // the sheets are refilled; a change of the bags leaves the count as it is.
        GetBook(hdr)->flipper.pageCount = BkContextGet()->bookDef.pageCount;
        SendSheetsPage(frameId, *GetBook(hdr));
        return 0;
    case BK_MSG_BAGS_CHANGED: SendSheetsPage(frameId, *GetBook(hdr)); return 0;
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button == 0) BkFlipperPress(&GetBook(hdr)->flipper, {mouse.x, mouse.y}, TimeGetMs());
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        // Bit 0 is the button that press and release test as button 0, so moving the mouse without
        // it does not drag the leaf.
        if (mouse.buttonState & 1) BkFlipperDrag(&GetBook(hdr)->flipper, mouse.x);
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button == 0) BkFlipperRelease(&GetBook(hdr)->flipper, {mouse.x, mouse.y}, TimeGetMs());
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY: BookChildNotify(frameId, GetBook(hdr), *(const FrameMsgNotify*)data); return 0;
    case FRAME_MSG_LAYOUT:
        for (unsigned code = 0; code < SHEETS; ++code)
            FrameSetRect(FrameGetChild(frameId, code), {0, 0}, {BK_SPREAD_W, BK_SPREAD_H});
        FrameSetPosition(FrameGetChild(frameId, BK_BOOK_CLOSE), {506, 380});
        // The button is 64 wide, so from -58 it reaches 6 units into the spread and otherwise
        // sticks out on the left.
        FrameSetPosition(FrameGetChild(frameId, BK_BOOK_CONTENTS), {-58, 380});
        return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = BK_SPREAD_W;
        measure.size[1] = BK_SPREAD_H;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}
