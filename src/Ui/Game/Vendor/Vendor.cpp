/*
 * Runs the vendor window, a frame around one page control that gains a page for each accepted
 * transaction opening, and supplies helpers to the pages. An add-page message looks up the
 * service's page procedure and title in a table and appends the page under the next code. Pages
 * share an "issued" flag convention: a reply counts only while the flag is set, and taking it
 * clears the flag. The remaining helpers cover error texts, gold and price display, and the
 * picture button art, which must be created before its layers are drawn and released afterwards.
 */
#include "Ui/Game/Vendor/Vendor.h"

#include <initializer_list>
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Item/Cli/ItemCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/Vendor/VnGuildTabard.h"
#include "Ui/Ui.h"
#include "Ui/UiBox.h"

namespace {

constexpr unsigned PAGES_STYLE = 0x2280;
// Doubles as an upper bound: AddPage encodes only title ids below it, so a row holding this value
// has no title.
constexpr TextStringId TEXT_NONE = 100298;

struct PageRow {
    FrameProc proc; // null: the service has no page here
    TextStringId title;
};
// By service id; service 7 has no page.
const PageRow kPageTable[] = {
    {VnAcctNameSetProc, 58765},
    {VnBuyProc, 964},
    {VnCollectProc, 968},
    {VnCraftProc, 972},
    {VnCustomizeProc, 977},
    {VnGuildAddServiceProc, 980},
    {VnGuildAdjustFactionProc, 1008},
    {nullptr, 100298},
    {VnGuildRegisterProc, 1023},
    {VnGuildTabardProc, 1036},
    {VnLearnSkillProc, 1038},
    {VnSellProc, 1045},
    {VnTradeBuyProc, 1049},
    {VnTradeSellProc, 1056},
    {VnUnlockHeroProc, 36206},
    {VnUnlockItemProc, 1071},
    {VnUnlockSkillProc, 1077},
};

class CVnFrame : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameCreate(m_frameId, PAGES_STYLE, VENDOR_CHILD_PAGES, UiCtlPageProc, 0, nullptr);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        ASSERT_TEXT(notify.childCode == VENDOR_CHILD_PAGES, "the page control");
        if (notify.notifyId == CTL_PAGE_NOTIFY_SELECTED) {
            // Tells every page, not just the newly selected one. Codes run from 0 to m_pageCount -
            // 1 without gaps, which this loop relies on.
            for (unsigned code = 0; code < m_pageCount; ++code)
                FrameSendMsg(CtlPageGetPageFrame(notify.childId, (int)code), VN_PAGE_MSG_TAB_SWITCHED, nullptr,
                             nullptr);
        } else if (notify.notifyId == CTL_PAGE_NOTIFY_PAGE &&
                   ((const CtlPageNotify*)notify.data)->notifyId == VN_PAGE_NOTIFY_CLOSE) {
            // A close request from one page takes down the whole window, including the other
            // pages.
            FrameDestroy(m_frameId);
        }
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size =
            FrameGetPreferredSizeWithin(FrameGetChild(m_frameId, VENDOR_CHILD_PAGES), {measure.width, measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }

    void AddPage(const CharTransactionOpen& open) {
        // The bounds check comes before the indexing: the table has 17 rows, so service 16 finds
        // the last one and service 17 gives null. Table order must therefore match the service
        // ids.
        const PageRow* row = open.service < std::size(kPageTable) ? &kPageTable[open.service] : nullptr;
        if (!row || !row->proc) {
            LogMsgA(LOG_TYPE_ERROR, "VendorProc: service %u has no page", open.service);
            return;
        }
        // For this service the value must be 0 or 1; a 2 is logged and no page is added.
        if (open.service == CHAR_TRANSACTION_GUILD_ADJUST_FACTION && open.a > 1) {
            LogMsgA(LOG_TYPE_ERROR, "VendorProc: faction %u of service %u refused", open.a, open.service);
            return;
        }
        const CodedString* title = row->title < TEXT_NONE ? TextEncodeId(row->title) : nullptr;
        // The code is consumed only here, after the refusals above, so a refused opening leaves no
        // gap in the page codes. The page receives the address of the caller's record, not a copy
        // made here.
        CtlPageAddPage(FrameGetChild(m_frameId, VENDOR_CHILD_PAGES), (uintptr_t)title, 0, (int)m_pageCount++, row->proc,
                       (uintptr_t)&open);
        // The window's measured size comes from the page control, which has just gained a page.
        FrameUpdateRect(m_frameId);
    }

private:
    unsigned m_pageCount = 0; // the code of the next page
};

struct ResultText {
    uint32_t code;
    TextStringId text;
};
// Code 2 is absent because its text depends on the service. Other codes without a row, such as 4
// or 13, fall back to TEXT_FAILED.
const ResultText kResultTexts[] = {
    {1, 58771}, {3, 1083},  {5, 1085},  {6, 1086},  {7, 1088},  {8, 1089},  {9, 1087},  {10, 1055},
    {11, 1064}, {12, 1035}, {14, 1034}, {15, 1091}, {17, 1090}, {18, 1092}, {19, 1093},
};
constexpr TextStringId TEXT_FAILED = 1084;
constexpr uint32_t PICTURE_BUTTON_CHECK_ART = 152641;

} // namespace

// Adding a page needs the frame's instance, so the message is valid only once the window has been
// created. Everything else goes through the generic instance procedure.
unsigned VendorProc(const FrameMsgHdr* header, void* data, void* result) {
    if (header->msgId == VENDOR_MSG_ADD_PAGE) {
        static_cast<CVnFrame*>(UiCtlInstanceGet(*header))->AddPage(*(const CharTransactionOpen*)data);
        return 0;
    }
    return UiCtlInstanceProc<CVnFrame>(header, data, result);
}

// Code 2 is settled before the table search: it gives 58770 or 1033 for two services and
// TEXT_FAILED for the rest. Any other code reads the same for all services, for example 10 gives
// 1055.
TextStringId VnTransactionErrorTextId(uint32_t service, uint32_t resultCode) {
    if (resultCode == 2) {
        if (service == CHAR_TRANSACTION_ACCT_NAME_SET) return 58770;
        if (service == CHAR_TRANSACTION_GUILD_REGISTER) return 1033;
        return TEXT_FAILED;
    }
    for (const ResultText& row : kResultTexts)
        if (row.code == resultCode) return row.text;
    return TEXT_FAILED;
}

// Bags 0 to 4 map to a flag, so bag 4 gives 79; a larger index returns PREF_FLAGS, which callers
// must check for before using the result as a flag.
unsigned VnBagGetPrefFlag(unsigned bag) {
    static const unsigned kFlags[] = {61, 62, 63, 64, 79};
    return bag < std::size(kFlags) ? kFlags[bag] : PREF_FLAGS;
}

// Reports a result for a request this page has outstanding. update[0] is the service and update[1]
// the result code; a mismatch or a clear issued flag leaves everything untouched. Clearing the
// flag makes a repeated update a no-op until the page issues again.
void VnPageShowUpdate(FrameId page, uint32_t service, uint32_t* flags, const uint32_t* update, unsigned boxCode) {
    if (update[0] != service || !(*flags & VN_PAGE_FLAG_ISSUED)) return;
    *flags &= ~VN_PAGE_FLAG_ISSUED;
    // The new box reuses the same child code, so an earlier one still open has to go first.
    if (FrameId box = FrameGetChild(page, boxCode)) FrameDestroy(box);
    UiMessageBoxCreate(page, boxCode, TextEncodeId(VnTransactionErrorTextId(update[0], update[1])), false, false);
}

// Without a player inventory the gold counts as 0, and the item client is not asked for it.
uint32_t VnPlayerGold() {
    return ItemCliHasPlayerInventory() ? ItemCliGetGold() : 0;
}

// Returns true once per issued request: the flag is cleared on success, so a second matching
// message returns false.
bool VnPageTakeDone(uint32_t service, uint32_t* flags, const uint32_t* done) {
    if (done[0] != service || !(*flags & VN_PAGE_FLAG_ISSUED)) return false;
    *flags &= ~VN_PAGE_FLAG_ISSUED;
    return true;
}

// The art must be empty on entry, since overwriting live handles would leak them. The caller owns
// the three lists until VnPictureButtonArtRelease, which resets the struct so it can be filled
// again.
void VnPictureButtonArtCreate(VnPictureButtonArt* art, uint32_t imageArt, unsigned images, uint32_t highlightArt) {
    ASSERT_TEXT(!art->images, "!imageList");
    auto load = [](uint32_t fileId, ImgDims dims, unsigned count) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(fileId, path);
        return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, {32, 32}, dims, path, count);
    };
    art->images = load(imageArt, {256, 128}, images);
    art->check = load(PICTURE_BUTTON_CHECK_ART, {32, 32}, 1);
    art->highlight = load(highlightArt, {32, 32}, 1);
}

void VnPictureButtonArtRelease(VnPictureButtonArt* art) {
    HandleCloseSafe(art->images);
    HandleCloseSafe(art->check);
    HandleCloseSafe(art->highlight);
    *art = {};
}

// Redraws only the layers whose bit is set in build.invalid: bit 0 the picture, bit 1 the check
// mark, bit 2 the mouse-over highlight. The pushed picture sits right after the normal one, so
// column 4 draws image 4, or 5 while pushed.
void VnPictureButtonBuildLayers(FrameId button, const VnPictureButtonArt& art, unsigned column,
                                const FrameMsgBuildLayers& build) {
    MathRect rect = {0, 0, build.width, build.height};
    if (build.invalid & 1u << 0)
        FrameAddImage(button, &rect, art.images, column + (CtlBtnGetPushed(button) ? 1 : 0), 0, nullptr);
    if ((build.invalid & 1u << 1) && CtlBtnGetChecked(button) > 0)
        FrameAddImage(button, &rect, art.check, 0, 1, nullptr);
    if ((build.invalid & 1u << 2) && FrameIsMouseOver(button))
        FrameAddImage(button, &rect, art.highlight, 0, 2, nullptr);
}

// The amount is sent as 32 bits, so a larger total counts as unknown instead of wrapping:
// 4294967296 would otherwise show as 0. An unknown price hides the platinum children and puts a
// question mark in the gold text.
void VnShowPrice(FrameId gold, bool known, uint64_t total) {
    if (known && total <= UINT32_MAX) {
        FrameSendMsg(gold, GM_GOLD_MSG_SET_AMOUNT, (void*)(uintptr_t)total, nullptr);
        return;
    }
    for (unsigned child : {GM_GOLD_CHILD_PLATINUM, GM_GOLD_CHILD_PLATINUM_COIN})
        FrameShow(FrameGetChild(gold, child), false);
    CtlTextSetText(FrameGetChild(gold, GM_GOLD_CHILD_GOLD), u"?");
}
