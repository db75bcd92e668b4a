/*
 * Runs two choice panels, a yes/no dialog and a two-card picker, which turn clicks on their child
 * controls into notifications for the parent frame. The procedures at the end receive the frame
 * messages and hand them to Reconnect and UiPvpChoice through the instance templates. Neither
 * panel closes itself here: the parent hears the answer and decides what follows. The dialog's
 * icon list is shared by its instances, made on class init and released on class term.
 */
#include "Ui/UiReconnect.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrTexture.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Ui.h"
#include "Ui/UiArt.h"
#include "Ui/UiCardSelect.h"

namespace {

// One set of codes serves creation, layout and click handling, so a change here reaches OnCreate,
// BuildLayout and OnChildNotify together.
enum : unsigned {
    CHILD_ICON = 0,
    CHILD_MESSAGE = 1,
    CHILD_TIMER = 2,
    CHILD_YES = 3,
    CHILD_NO = 4,
};

constexpr uint32_t ICON_FILE = 144535; // 256 x 64: three 64 x 64 images
// Counted from zero, so 1 is the middle one of the three images.
constexpr unsigned ICON_IMAGE = 1;
// Negative because the countdown runs upwards: from -3 it reaches 0 after three seconds, and
// OnUpdate takes 0 or more as the end.
constexpr int COUNTDOWN_SECONDS = -3;
constexpr TextStringId TEXT_YES = 25;
constexpr TextStringId TEXT_NO = 26;

HFrameImageList s_imageList;

struct Reconnect : CtlInstance {
    UiCountdown m_countdown = {};

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(uintptr_t param) {
        const UiReconnectParam* create = (const UiReconnectParam*)param;
        ASSERT_TEXT(create, "msg.createParam");
        FrameAddClass(m_frameId, UiCtlDlgProc, 0);
        FrameId yes = FrameCreate(m_frameId, 0x444000, CHILD_YES, UiCtlBtnProc, 0, u"BtnYes");
        CtlBtnSetCodedText(yes, TextEncodeId(TEXT_YES));
        FrameId no = FrameCreate(m_frameId, 0x442000, CHILD_NO, UiCtlBtnProc, 0, u"BtnNo");
        CtlBtnSetCodedText(no, TextEncodeId(TEXT_NO));
        // The view gets a pointer to this local, which is valid only until OnCreate returns; the
        // same goes for icon below.
        const CtlViewFrame content = {0, CtlTextMlProc, (uintptr_t)TextEncodeId(create->message)};
        FrameCreate(m_frameId, 0x20000, CHILD_MESSAGE, UiCtlViewProc, (uintptr_t)&content, u"TxtMessage");
        const CtlImageListImage icon = {s_imageList, ICON_IMAGE};
        FrameCreate(m_frameId, 0, CHILD_ICON, CtlImageListProc, (uintptr_t)&icon, u"ImgIcon");
        // Without a countdown there is no timer child and no update message, and Yes can be
        // clicked at once.
        if (create->countdown) {
            m_countdown.SetSeconds(COUNTDOWN_SECONDS);
            FrameEnable(yes, 0);
            FrameCreate(m_frameId, 0x28000, CHILD_TIMER, CtlTextProc, (uintptr_t)m_countdown.Format(), u"TxtTimer");
            FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE);
        }
        FrameSetForm(m_frameId, u"DlgReconnect");
    }

    // The column stacks three parts: icon beside message, the timer, then Yes beside No. The last
    // two EndGroup calls close the button row and the column, so they must stay paired with their
    // Begin calls.
    void BuildLayout(Ui::CLayout& layout) {
        using L = Ui::CLayout;
        layout.BeginColumn(L::PLACE_FILL, L::PLACE_FILL, 0);
        layout.BeginRow(L::PLACE_FILL, L::PLACE_FILL, 0);
        layout.AddFrame(CHILD_ICON, L::PLACE_NEAR, L::PLACE_NEAR, 0);
        layout.AddFrame(CHILD_MESSAGE, L::PLACE_FILL, L::PLACE_FILL, 0);
        layout.EndGroup();
        layout.AddFrame(CHILD_TIMER, L::PLACE_CENTER, L::PLACE_NEAR, 0);
        layout.BeginRow(L::PLACE_CENTER, L::PLACE_NEAR, 0);
        layout.AddFrame(CHILD_YES, L::PLACE_NEAR, L::PLACE_NEAR, 0);
        layout.AddFrame(CHILD_NO, L::PLACE_NEAR, L::PLACE_NEAR, 0);
        layout.EndGroup();
        layout.EndGroup();
    }

    void OnUpdate(void* data, void*) {
        bool changed = false;
        // The changed flag limits text messages to the updates where the timer has something new
        // to show.
        m_countdown.Advance(*(const float*)data, &changed);
        if (m_countdown.GetSeconds() >= 0) {
            // The end is handled once: the timer child goes, Yes becomes clickable, and dropping
            // the update message keeps OnUpdate from running again with no timer child to address.
            FrameDestroy(Child(CHILD_TIMER));
            FrameEnable(Child(CHILD_YES), 1);
            FrameUnregisterMsg(m_frameId, FRAME_MSG_UPDATE);
        } else if (changed) {
            FrameSendMsg(Child(CHILD_TIMER), CTL_TEXT_MSG_SET_CODED, (void*)m_countdown.Format(), nullptr);
        }
    }

    // Turns a child's click into the dialog's own notification to its parent; other notifications
    // stop here.
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
        if (notify.childCode == CHILD_YES) FrameNotify(m_frameId, UI_RECONNECT_YES, nullptr, nullptr);
        if (notify.childCode == CHILD_NO) FrameNotify(m_frameId, UI_RECONNECT_NO, nullptr, nullptr);
    }
};

enum : unsigned {
    CHOICE_TITLE = 1,
    CHOICE_CARDS = 2,
    CHOICE_BACK = 3,
    CHOICE_NEXT = 4,
};
constexpr TextStringId TEXT_BACK = 27, TEXT_NEXT = 28, TEXT_CHOICE_TITLE = 379;
constexpr uint32_t SOUND_CHOICE = 175328;
// The largest unsigned value, which cannot be an index into the two cards.
constexpr unsigned NO_CARD = (unsigned)-1;

struct ChoiceCard {
    uint32_t picture;
    TextStringId text;
};
// An entry's position is the card's index, which Next() sends to the parent, so reordering the
// entries changes the meaning of the answer.
constexpr ChoiceCard PVP_CHOICE_CARDS[] = {{164471, 380}, {164473, 382}}; // PvE, PvP

// There are two ways forward: a card notification with its flag set, and a click on the Next
// button. Both end in Next(), which asks the card control for the selection instead of keeping a
// copy that could go stale.
class UiPvpChoice : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameId back = FrameCreate(m_frameId, 0x42000, CHOICE_BACK, UiCtlBtnProc, 0, u"Back");
        CtlBtnSetCodedText(back, TextEncodeId(TEXT_BACK));
        FrameId next = FrameCreate(m_frameId, 0x44000, CHOICE_NEXT, UiCtlBtnProc, 0, u"Next");
        CtlBtnSetCodedText(next, TextEncodeId(TEXT_NEXT));
        FrameId title = FrameCreate(m_frameId, 0x24000, CHOICE_TITLE, UiCtlTitleTextProc,
                                    (uintptr_t)TextEncodeId(TEXT_CHOICE_TITLE), u"Title");
        FrameSetLayer(title, 1);
        const UiCardSelectParams params = {0.6f, 0.6f, -0.2f, 0, 1, 4};
        FrameId cards = FrameCreate(m_frameId, 0x80, CHOICE_CARDS, UiCardSelectProc, (uintptr_t)&params, nullptr);
        FrameSetLayer(cards, -1);
        FrameSetTextStyle(cards, 9);
        // AddCard uses the index to say which card gets the text, so it must follow the order in
        // which the cards are added.
        for (unsigned i = 0; i < sizeof PVP_CHOICE_CARDS / sizeof PVP_CHOICE_CARDS[0]; ++i)
            AddCard(cards, i, PVP_CHOICE_CARDS[i]);
        // Card 0 starts out selected, so Next has an answer before the player touches a card.
        FrameSendMsg(cards, UI_CARD_MSG_SELECT, (void*)0, nullptr);
        FrameSetForm(m_frameId, u"CharCreate-PvpPvm");
        FrameGamepadRegister(m_frameId);
    }
    void OnFrameBuildLayers(void* data) override {
        UiArtDrawBanner(m_frameId, ((const FrameMsgBuildLayers*)data)->width, 0);
    }
    void OnFrameShow(void* data) override {
        // The value 1 starts the fade; other values do nothing here.
        if ((uintptr_t)data == 1) FrameSendMsg(Cards(), UI_CARD_MSG_FADE_IN, nullptr, nullptr);
    }
    // The sound plays before the parent hears: going back destroys the panel.
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case CHOICE_CARDS:
            // A selection without the flag does nothing here. With it the panel goes on, without
            // the sound that the Next button plays.
            if (notify.notifyId == UI_CARD_NOTIFY_SELECTED && ((const UiCardNotify*)notify.data)->flag) Next();
            break;
        case CHOICE_BACK:
            if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
            // Disabled first, so that no second click comes in while the parent acts on Back. The
            // Next button leaves the panel enabled, because Next() may find no card and stay.
            FrameEnable(m_frameId, 0);
            PlayChoiceSound();
            FrameNotify(m_frameId, UI_PVP_CHOICE_BACK, nullptr, nullptr);
            break;
        case CHOICE_NEXT:
            if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
            PlayChoiceSound();
            Next();
            break;
        }
    }

private:
    FrameId Cards() const { return FrameGetChild(m_frameId, CHOICE_CARDS); }

    static void AddCard(FrameId cards, unsigned index, const ChoiceCard& card) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(card.picture, path);
        HGrTexture texture = GrTextureLoad(path, 0x40);
        const uint32_t op = 0, opFlags = 0x180;
        HGrMaterial picture = GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, 0x100, 0);
        const UiCardDesc desc = {1, picture, {0, 0, 1, 1}};
        FrameSendMsg(cards, UI_CARD_MSG_ADD, (void*)&desc, nullptr);
        const UiCardText text = {index, 0, TextEncodeId(card.text)};
        FrameSendMsg(cards, UI_CARD_MSG_SET_TEXT, (void*)&text, nullptr);
        // These are this function's own handles, closed once the card control has been sent the
        // material.
        HandleClose(picture);
        HandleClose(texture);
    }
    static void PlayChoiceSound() { UiPlaySoundFile(SOUND_CHOICE); }
    // With no card chosen there is nothing to go on with.
    void Next() {
        // Set beforehand, so a query that writes nothing counts as no card.
        unsigned index = NO_CARD;
        FrameSendMsg(Cards(), UI_CARD_MSG_GET_SELECTED, nullptr, &index);
        if (index != NO_CARD) FrameNotify(m_frameId, UI_PVP_CHOICE_NEXT, (void*)(uintptr_t)index, nullptr);
    }
};

} // namespace

unsigned UiReconnectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        // A second init with no term between them would overwrite the handle and leak the first
        // list.
        ASSERT(!s_imageList);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ICON_FILE, path);
        s_imageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, {64, 64}, {256, 64}, path, 3);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        HandleClose(s_imageList);
        s_imageList = nullptr;
        break;
    }
    // The class cases break to here, so the instance template sees the init and term messages as
    // well.
    return CtlInstanceProc<Reconnect>(hdr, data, result);
}

// The panel's notification codes are 7 and 8, the same numbers as the reconnect dialog's, so a
// parent that hosts both must tell them apart by the child code.
unsigned UiPvpChoiceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<UiPvpChoice>(hdr, data, result);
}
