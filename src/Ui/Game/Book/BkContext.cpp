// The book context that all book frames share, the page functions, and opening a book item.
#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Game/Book/BkLocal.h"

namespace {

constexpr TextStringId TEXT_TOC_TITLE = 71972;
constexpr uint32_t PLAYER_SOUND_FLAGS = 4;

BkContext* s_context;

// Indexed by bookType, so the order of the entries has to match the type numbers. RefuseOrGetBook
// turns away types from BOOK_TYPES up before BkBookOpen reads this table.
FrameProc const s_bookProc[BOOK_TYPES] = {BkBookProc, BkModelBookProc, BkPageGridProc, BkNoteProc};

unsigned BitCount(uint32_t mask) {
    unsigned count = 0;
    // Each pass clears the lowest set bit, so the loop runs once per set bit: 0b1010 becomes
    // 0b1000, then 0, which counts 2.
    for (; mask; mask &= mask - 1)
        ++count;
    return count;
}

// Pages count from 1, since 0 is the table of contents, while pageStart is the table row of page
// 1: with pageStart 40, page 3 is row 42.
const ItemPage* PageDef(unsigned pageIndex) {
    ASSERT_TEXT(pageIndex >= 1 && pageIndex <= BkGetPageCount(),
                "pageIndexConst + bookDef.pageStart < bookDef.pageTerm");
    return ConstItemGetPage(BkContextGet()->pageStart + pageIndex - 1);
}

// The book the item names, or null after logging why it cannot be shown: the server's item lacks its book code or
// names a row that holds no book, or the book's page mask names more pages than it has.
const ItemBook* RefuseOrGetBook(uint32_t itemId, uint32_t* pageMask) {
    if (!ItemCliValidate(itemId) || !ItemCliHasDetail(itemId)) {
        LogMsgA(LOG_TYPE_ERROR, "BkBookOpen: item %u is unknown", itemId);
        return nullptr;
    }
    unsigned book = ItemCliGetBook(itemId);
    if (book >= ITEM_BOOKS) {
        LogMsgA(LOG_TYPE_ERROR, "BkBookOpen: item %u names book %u", itemId, book);
        return nullptr;
    }
    const ItemBook* record = ConstItemGetBook(book);
    // This unsigned difference wraps to a huge number when pageTerm lies below pageStart; the
    // condition below refuses such a record before the value is used.
    unsigned pages = record->pageTerm - record->pageStart;
    if (record->bookType >= BOOK_TYPES || record->pageTerm < record->pageStart || pages > BOOK_PAGES_MAX) {
        LogMsgA(LOG_TYPE_ERROR, "BkBookOpen: item %u names book %u of type %u, which is no book", itemId, book,
                record->bookType);
        return nullptr;
    }
    *pageMask = ItemCliGetBookValue(itemId);
    if (BitCount(*pageMask) > pages) {
        LogMsgA(LOG_TYPE_ERROR, "BkBookOpen: item %u has page mask %#x for %u pages", itemId, *pageMask, pages);
        return nullptr;
    }
    return record;
}

} // namespace

void BkContextCreate() {
    ASSERT(!s_context);
    s_context = (BkContext*)ALLOC(sizeof(BkContext));
    MemZero(s_context, sizeof(BkContext));
    // Both values are one past the valid range and mean that no book has been opened; the zeros
    // left by MemZero would read as book 0 of type 0.
    s_context->bookIndex = ITEM_BOOKS;
    s_context->bookType = BOOK_TYPES;
}

void BkContextDestroy() {
    MemFree(s_context);
    s_context = nullptr;
}

BkContext* BkContextGet() {
    ASSERT(s_context);
    return s_context;
}

float BkClamp(float value, float low, float high) {
    return high < value ? high : value < low ? low : value;
}

// The stored pageCount includes the table of contents, so a book of five pages stores 6 and yields
// 5 here. Before the first book is opened it is 0, and the test keeps the subtraction from
// wrapping.
unsigned BkGetPageCount() {
    const BkContext* context = BkContextGet();
    return context->bookDef.pageCount ? context->bookDef.pageCount - 1 : 0;
}

// Compares item definitions, not item ids, in page order, so the lowest page wins if two pages
// share a definition.
int BkPageFromItem(uint32_t itemId) {
    uint32_t itemDef;
    if (!ItemCliGetItemDef(itemId, &itemDef)) return -1;
    for (unsigned page = 1; page <= BkGetPageCount(); ++page) {
        if (PageDef(page)->itemDef == itemDef) return (int)page;
    }
    return -1;
}

uint32_t BkFindPageItem(unsigned pageIndex) {
    // The table of contents has no row, and PageDef would assert on index 0.
    if (pageIndex == PAGE_INDEX_TOC) return 0;
    uint32_t itemDef = PageDef(pageIndex)->itemDef;
    // A page that no item fills never matches one in the bags.
    if (itemDef == ITEM_PAGE_NO_ITEM || !ItemCliHasPlayerInventory()) return 0;
    return ItemCliFindItemByDef(itemDef, 0);
}

void BkGetPageInfo(unsigned pageIndex, BkPageInfo* info) {
    const BkContext* context = BkContextGet();
    *info = {};
    info->pageIndex = pageIndex;
    // For the contents only the index and the collected flag are set; the texts, the page row and
    // the bag item stay null or 0. It counts as collected once a book was opened, because
    // pageCount is then at least 1.
    if (pageIndex == PAGE_INDEX_TOC) {
        info->collected = context->bookDef.pageCount != 0;
        return;
    }
    info->pageDef = PageDef(pageIndex);
    info->bagItemId = BkFindPageItem(pageIndex);
    // Bit 0 belongs to page 1, so a mask of 0b101 means that pages 1 and 3 are in the book.
    info->collected = (context->bookDef.pageMask >> (pageIndex - 1)) & 1;
    const char16_t* texts[4];
    ItemCliGetBookPage(context->itemId, pageIndex - 1, texts);
    info->text = {texts[0], texts[1], texts[2], texts[3]};
}

const CodedString* BkGetPageTitle(const BkPageInfo& info) {
    if (info.pageIndex == PAGE_INDEX_TOC) return TextEncodeId(TEXT_TOC_TITLE);
    // A missing page without a title of its own for that state falls through to the ordinary
    // title, which may be null too.
    if (!info.collected && info.text.missingTitle) return info.text.missingTitle;
    return info.text.title;
}

const CodedString* BkGetBookTitle() {
    const CodedString* text = nullptr;
    const CodedString* description = nullptr;
    ItemCliBuildText(BkContextGet()->itemId, 0, 0, 0, &text, &description);
    return text;
}

void BkPlaySoundAtPlayer(uint32_t soundFileId) {
    AgentId agent = CharCliAgentGetControlled();
    if (!soundFileId || !agent) return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(soundFileId, path);
    AvCharPlaySound(agent, path, PLAYER_SOUND_FLAGS);
}

bool BkBookOpen(FrameId window, uint32_t itemId, bool opening, uint32_t soundFileId) {
    BkContext* context = BkContextGet();
    uint32_t pageMask = 0;
    // The item is checked before anything in the context changes, so a refused item leaves the
    // book shown before intact.
    const ItemBook* book = RefuseOrGetBook(itemId, &pageMask);
    if (!book) return false;
    // A second opening of the same item acts as a toggle and returns before the sound. The
    // bookIndex test keeps the zeroed context from passing for an open book.
    if (opening && context->itemId == itemId && context->bookIndex != ITEM_BOOKS) {
        FrameClose(window);
        return true;
    }
    BkPlaySoundAtPlayer(soundFileId);
    // The context must be complete before the message goes out below, because the presentation
    // frames carry no book data in the message and read it from here.
    context->itemId = itemId;
    context->bookIndex = book->book;
    context->bookFlags = book->flags;
    context->bookType = book->bookType;
    context->textId = book->text;
    context->headerFileId = book->fileId;
    context->pageStart = book->pageStart;
    // The extra one is the table of contents: rows 40 up to but not including 45 are five pages,
    // stored as 6.
    context->bookDef.pageCount = book->pageTerm - book->pageStart + 1;
    context->bookDef.pageMask = pageMask;
    FrameProc proc = s_bookProc[context->bookType];
    unsigned msg = opening ? BK_MSG_OPENED : BK_MSG_CHANGED;
    if (FrameId child = FrameGetChild(window, 0)) {
        // A frame of the right class is reused and only told to refresh. A book of another type
        // needs another frame procedure, so the old child goes first and the new one takes over
        // its code 0.
        if (FrameHasClass(child, proc)) {
            FrameSendMsg(child, msg, nullptr, nullptr);
            return true;
        }
        FrameDestroy(child);
    }
    FrameId child = FrameCreate(window, FRAME_STYLE_PARENT_FIRST, 0, proc, 0, nullptr);
    FrameSendMsg(child, msg, nullptr, nullptr);
    return true;
}
