// The guild registrar's registration page: a player without a guild types a guild name and tag, checked by the
// name entries' own rules, and pays the fee; a player in a guild sees only a line naming it, and the page turns into
// the form when the player leaves that guild.
#include <iterator>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Guild/Cli/GuildCli.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/UiBox.h"
#include "Ui/UiNameCreator.h"

namespace {

// The page starts uninitialized and becomes one of the other two. The single later change goes
// from IN_GUILD back through UNINITIALIZED to REGISTER; nothing leads out of REGISTER.
enum : uint32_t { MODE_UNINITIALIZED = 0, MODE_IN_GUILD = 1, MODE_REGISTER = 2 };
// Sizes of the buffers that receive the two texts. They travel with the GET messages, so the
// entries know how much they may write.
constexpr unsigned NAME_CHARS = 32, TAG_CHARS = 5;
// The one refusal whose text takes the guild name as an argument.
constexpr uint32_t RESULT_NAME_TAKEN = 14;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;
constexpr unsigned LABEL_TEXT_STYLE = 7;
constexpr unsigned CREATOR_GUILD_NAME = 1, CREATOR_GUILD_TAG = 2;
constexpr TextStringId TEXT_IN_GUILD = 1032, TEXT_EXIT = 967, TEXT_REGISTER = 35;
constexpr TextStringId TEXT_NAME = 1025, TEXT_TAG = 1026;

constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
constexpr unsigned PAGE_WIDTH = 340, PAGE_HEIGHT = 460;
// The table covers both modes. The guild line and the form share the place at 10, 6, which works
// because a page holds just one of them at a time.
constexpr FrameFormControl kForm[] = {
    {VN_GUILD_REGISTER_CHILD_GUILD, 10, 6, 320, 40, PLACED, 0, 0},
    {VN_GUILD_REGISTER_CHILD_FORM, 10, 6, 320, 386, PLACED, 0, 0},
    {VN_GUILD_REGISTER_CHILD_FEE, 130, 400, 200, 24, PLACED, 0, 0},
    {VN_GUILD_REGISTER_CHILD_REGISTER, 126, 430, 100, 24, PLACED, 0, 0},
    {VN_GUILD_REGISTER_CHILD_EXIT, 230, 430, 100, 24, PLACED, 0, 0},
};
// 380 is where the last row of kNameForm ends: the tag entry starts at 230 and is 150 high.
constexpr unsigned FORM_WIDTH = 320, FORM_HEIGHT = 380;
constexpr FrameFormControl kNameForm[] = {
    {VN_GUILD_REGISTER_FORM_CHILD_NAME_LABEL, 0, 0, 320, 20, PLACED, 0, 0},
    {VN_GUILD_REGISTER_FORM_CHILD_NAME, 0, 30, 320, 150, PLACED, 0, 0},
    {VN_GUILD_REGISTER_FORM_CHILD_TAG_LABEL, 0, 200, 320, 20, PLACED, 0, 0},
    {VN_GUILD_REGISTER_FORM_CHILD_TAG, 0, 230, 320, 150, PLACED, 0, 0},
};

// The name and tag entries under their labels.
unsigned FormProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // Messages without a frame concern the class as a whole and go to the default handling.
    if (!hdr.frameId) return FrameDefProc(header, data, result);
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        for (auto [code, text] : {std::pair{VN_GUILD_REGISTER_FORM_CHILD_NAME_LABEL, TEXT_NAME},
                                  std::pair{VN_GUILD_REGISTER_FORM_CHILD_TAG_LABEL, TEXT_TAG}}) {
            FrameId label = FrameCreate(hdr.frameId, 0x300, code, CtlTextProc, 0, nullptr);
            CtlTextSetCodedText(label, TextEncodeId(text));
            // The colour is passed by address, unlike the amounts and flags that travel in the
            // pointer value itself.
            FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, (void*)&LABEL_COLOR, nullptr);
            FrameSetTextStyle(label, LABEL_TEXT_STYLE);
        }
        // The create parameter tells the name entry which rules to apply: this one takes guild
        // names, the next one tags. The focus goes to the name, so the player can type at once.
        FrameSetFocus(FrameCreate(hdr.frameId, 0x300, VN_GUILD_REGISTER_FORM_CHILD_NAME, UiNameCreatorProc,
                                  CREATOR_GUILD_NAME, u"EditName"));
        FrameCreate(hdr.frameId, 0x300, VN_GUILD_REGISTER_FORM_CHILD_TAG, UiNameCreatorProc, CREATOR_GUILD_TAG,
                    u"EditTag");
        FrameRegisterForm(hdr.frameId, u"VnGuildRegister-Form", FORM_WIDTH, FORM_HEIGHT, std::size(kNameForm),
                          kNameForm);
        break;
    // Both entries are reported upward as one and the same change, without saying which it was;
    // the page then asks for the validity of the whole form.
    case FRAME_MSG_CHILD_NOTIFY:
        if (((const FrameMsgNotify*)data)->notifyId == UI_NAME_CREATOR_NOTIFY_CHANGED)
            FrameNotify(hdr.frameId, VN_GUILD_REGISTER_FORM_NOTIFY_CHANGED, nullptr, nullptr);
        return 0;
    // The two requests differ only in the entry they go to. The buffer size in data and the buffer
    // in result are handed on unchanged.
    case VN_GUILD_REGISTER_FORM_MSG_GET_NAME:
    case VN_GUILD_REGISTER_FORM_MSG_GET_TAG: {
        ASSERT(result);
        unsigned code = hdr.msgId == VN_GUILD_REGISTER_FORM_MSG_GET_NAME ? VN_GUILD_REGISTER_FORM_CHILD_NAME
                                                                         : VN_GUILD_REGISTER_FORM_CHILD_TAG;
        return FrameSendMsg(FrameGetChild(hdr.frameId, code), UI_NAME_CREATOR_MSG_GET_NAME, data, result);
    }
    case VN_GUILD_REGISTER_FORM_MSG_IS_VALID: {
        ASSERT(result);
        // The name entry tells of its first text before the tag entry is made.
        FrameId tagEntry = FrameGetChild(hdr.frameId, VN_GUILD_REGISTER_FORM_CHILD_TAG);
        FrameId nameEntry = FrameGetChild(hdr.frameId, VN_GUILD_REGISTER_FORM_CHILD_NAME);
        // Zero stands for invalid, so an entry that does not exist yet counts as not valid.
        uint32_t tag = 0, name = 0;
        // The tag is asked first, and the name only if the tag passed. A valid tag with a bad name
        // gives 1 and 0, hence 0; a bad tag gives 0 without asking the name entry.
        if (tagEntry) FrameSendMsg(tagEntry, UI_NAME_CREATOR_MSG_IS_VALID, nullptr, &tag);
        if (tag && nameEntry) FrameSendMsg(nameEntry, UI_NAME_CREATOR_MSG_IS_VALID, nullptr, &name);
        *(uint32_t*)result = tag && name;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

// The page's state and its two faces. Create picks one by the player's guild, Refresh keeps the
// register button in step with gold and entries, and Register sends the request whose answer comes
// back through OnMessage.
class CVnGuildRegister {
public:
    explicit CVnGuildRegister(FrameId frameId) : m_frameId(frameId) {}

    void Create(const CharTransactionOpen& open) {
        ASSERT_TEXT(open.service == CHAR_TRANSACTION_GUILD_REGISTER, "service == CHAR_TRANSACTION_GUILD_REGISTER");
        // Taken first, because BuildRegister displays it and Refresh compares gold with it.
        m_fee = open.value;
        if (GuildCliGetPlayerGuildId()) {
            BuildInGuild();
        } else {
            BuildRegister();
            // Changes the form reported while it was being built found no button yet, so the
            // button's first state is set here.
            Refresh();
        }
        // Registered once for the life of the page: the table already names the children of both
        // modes, so a later switch to the form needs no new layout.
        FrameRegisterForm(m_frameId, u"VnGuildRegister", PAGE_WIDTH, PAGE_HEIGHT, std::size(kForm), kForm);
    }
    void Notify(const FrameMsgNotify& notify) {
        if (notify.childCode == VN_GUILD_REGISTER_CHILD_FORM &&
            notify.notifyId == VN_GUILD_REGISTER_FORM_NOTIFY_CHANGED)
            Refresh();
        // From here on the method deals with clicks alone; a form change ends here.
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
        if (notify.childCode == VN_GUILD_REGISTER_CHILD_EXIT)
            FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
        if (notify.childCode == VN_GUILD_REGISTER_CHILD_REGISTER) Register();
    }
    void OnMessage(unsigned msgId, const void* data) {
        // Handled ahead of the mode test below, since it is the message a page showing the guild
        // line waits for.
        if (msgId == UI_MSG_GUILD_RESET) {
            // The form is already up, and rebuilding it would throw away what the player typed.
            if (m_mode == MODE_REGISTER) return;
            if (m_mode == MODE_IN_GUILD) {
                // Removes the exit button too. BuildRegister makes it again under the same code.
                FrameDestroyChildren(m_frameId);
                // BuildRegister registers this message anew together with the others, so the old
                // registration is dropped first.
                FrameUnregisterMsg(m_frameId, UI_MSG_GUILD_RESET);
                // Needed by the assertion at the top of BuildRegister.
                m_mode = MODE_UNINITIALIZED;
            }
            BuildRegister();
            Refresh();
            return;
        }
        if (m_mode != MODE_REGISTER) return;
        switch (msgId) {
        // A guild update while the form is open closes the page instead of refreshing it.
        case UI_MSG_GUILD_UPDATE: FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr); break;
        case UI_MSG_GOLD_CHANGED: Refresh(); break;
        case UI_MSG_TRANSACTION_UPDATE: {
            const uint32_t* update = (const uint32_t*)data;
            // Accepts a refusal only for this service and only while a request of this page is
            // out.
            if (update[0] != CHAR_TRANSACTION_GUILD_REGISTER || !(m_flags & VN_PAGE_FLAG_ISSUED)) break;
            m_flags &= ~VN_PAGE_FLAG_ISSUED;
            Refresh();
            TextStringId text = VnTransactionErrorTextId(update[0], update[1]);
            // The taken name is filled in under key 7 from m_name, the copy made when the request
            // was sent, so the message stays right even if the entry has been edited since. Other
            // refusals have plain texts.
            const CodedString* message =
                update[1] == RESULT_NAME_TAKEN ? TextEncode(text, 7, m_name, 0) : TextEncodeId(text);
            // A second refusal reuses the same child code, so the box of the first one goes.
            if (FrameId box = FrameGetChild(m_frameId, VN_GUILD_REGISTER_CHILD_RESULT)) FrameDestroy(box);
            UiMessageBoxCreate(m_frameId, VN_GUILD_REGISTER_CHILD_RESULT, message, false, false);
            break;
        }
        case UI_MSG_TRANSACTION_DONE:
            // The helper gets the flags by address together with the service to look for; the page
            // closes when it accepts the answer as its own.
            if (VnPageTakeDone(CHAR_TRANSACTION_GUILD_REGISTER, &m_flags, (const uint32_t*)data))
                FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
            break;
        }
    }

private:
    void Exit() {
        FrameCreate(m_frameId, 0x40100, VN_GUILD_REGISTER_CHILD_EXIT, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_EXIT),
                    u"BtnExit");
    }
    // Shows one line and an exit button, and listens for nothing but the guild reset that would
    // turn the page into the form.
    void BuildInGuild() {
        ASSERT(m_mode == MODE_UNINITIALIZED);
        m_mode = MODE_IN_GUILD;
        FrameId line = FrameCreate(m_frameId, 0x100, VN_GUILD_REGISTER_CHILD_GUILD, CtlTextProc, 0, u"TxtGuild");
        const char16_t* name = GuildCliGetName(GuildCliGetPlayerGuildId());
        // A missing name becomes an empty string, so the text still has its argument.
        CtlTextSetCodedText(line, TextEncode(TEXT_IN_GUILD, 7, name ? name : u"", 0));
        Exit();
        FrameRegisterMsg(m_frameId, UI_MSG_GUILD_RESET);
    }
    // Requires a page without children: either a new one or one that OnMessage has just emptied.
    void BuildRegister() {
        ASSERT(m_mode == MODE_UNINITIALIZED);
        m_mode = MODE_REGISTER;
        // Tells the view which procedure to run inside it. The form is thus the view's content,
        // not a direct child of the page, and is reached through Form.
        const CtlViewFrame content = {0, FormProc, 0};
        FrameCreate(m_frameId, 0x20100, VN_GUILD_REGISTER_CHILD_FORM, UiCtlViewProc, (uintptr_t)&content, u"Form");
        FrameId fee = FrameCreate(m_frameId, 0x20100, VN_GUILD_REGISTER_CHILD_FEE, GmGoldProc, 0, u"Fee");
        FrameSendMsg(fee, GM_GOLD_MSG_SET_AMOUNT, (void*)(uintptr_t)m_fee, nullptr);
        FrameCreate(m_frameId, 0x40100, VN_GUILD_REGISTER_CHILD_REGISTER, UiCtlBtnProc,
                    (uintptr_t)TextEncodeId(TEXT_REGISTER), u"BtnRegister");
        Exit();
        for (unsigned msg : {UI_MSG_GUILD_UPDATE, UI_MSG_GUILD_RESET, UI_MSG_TRANSACTION_UPDATE,
                             UI_MSG_TRANSACTION_DONE, UI_MSG_GOLD_CHANGED})
            FrameRegisterMsg(m_frameId, msg);
    }
    // Returns the frame inside the view, the one that understands the form's messages; the view
    // itself is merely its holder.
    FrameId Form() const { return CtlViewGetContent(FrameGetChild(m_frameId, VN_GUILD_REGISTER_CHILD_FORM)); }
    void Refresh() {
        // The form tells of its entries as it makes them, before the button is there.
        FrameId button = FrameGetChild(m_frameId, VN_GUILD_REGISTER_CHILD_REGISTER);
        if (!button) return;
        // Stays 0, and so keeps the button off, unless the form reports valid entries.
        uint32_t valid = 0;
        FrameSendMsg(Form(), VN_GUILD_REGISTER_FORM_MSG_IS_VALID, nullptr, &valid);
        // Gold equal to the fee suffices: with a fee of 100, a player with 100 and valid entries
        // may register, one with 99 may not.
        bool possible = !GuildCliGetPlayerGuildId() && VnPlayerGold() >= m_fee && valid;
        FrameEnable(button, possible);
    }
    void Register() {
        // Switched off before the request goes out; a refusal brings it back through Refresh.
        FrameEnable(FrameGetChild(m_frameId, VN_GUILD_REGISTER_CHILD_REGISTER), 0);
        char16_t tag[TAG_CHARS] = {};
        // Clears the whole buffer, so nothing of a longer name from an earlier attempt remains
        // behind a shorter one.
        MemZero(m_name, sizeof m_name);
        FrameSendMsg(Form(), VN_GUILD_REGISTER_FORM_MSG_GET_NAME, (void*)(uintptr_t)NAME_CHARS, m_name);
        FrameSendMsg(Form(), VN_GUILD_REGISTER_FORM_MSG_GET_TAG, (void*)(uintptr_t)TAG_CHARS, tag);
        CharCliSendNamedRequest(m_fee, m_name, tag);
        // From now on an answer for this service is taken as this page's own.
        m_flags |= VN_PAGE_FLAG_ISSUED;
    }

    FrameId m_frameId;
    // Copied from the opening record, and used for the display, the gold test and the request
    // alike.
    uint32_t m_fee = 0;
    uint32_t m_flags = 0;
    uint32_t m_mode = MODE_UNINITIALIZED;
    char16_t m_name[NAME_CHARS] = {}; // as sent, for the refusal's text
};

} // namespace

unsigned VnGuildRegisterProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // The page behaves as a dialog.
    if (hdr.msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)data)->baseProc = CtlDefDlgProc;
        return 0;
    }
    if (!hdr.frameId) return FrameDefProc(header, data, result);
    // The frame's parameter slot holds the page object, from creation until destruction.
    CVnGuildRegister* page = (CVnGuildRegister*)*hdr.param;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        const CharTransactionOpen* open = (const CharTransactionOpen*)*(const uintptr_t*)data;
        ASSERT_TEXT(open, "createParam");
        // The pointer goes into the slot before Create runs, because the form's entries notify
        // while they are being made and those notifications come back through this procedure to
        // the same object.
        page = new (ALLOC(sizeof(CVnGuildRegister))) CVnGuildRegister(hdr.frameId);
        *hdr.param = page;
        page->Create(*open);
        break;
    }
    case FRAME_MSG_DESTROY: {
        // The default handling runs while the object still exists; it is released only afterwards.
        unsigned answer = FrameDefProc(header, data, result);
        if (page) {
            // The object was built in place in memory from ALLOC, so its destructor is called by
            // hand and the memory returned with FREE.
            page->~CVnGuildRegister();
            FREE(page);
            *hdr.param = nullptr;
        }
        return answer;
    }
    case FRAME_MSG_CHILD_NOTIFY: page->Notify(*(const FrameMsgNotify*)data); return 0;
    // The same five messages that BuildRegister registers; a new one has to be added in both
    // places.
    case UI_MSG_GUILD_UPDATE:
    case UI_MSG_GUILD_RESET:
    case UI_MSG_GOLD_CHANGED:
    case UI_MSG_TRANSACTION_UPDATE:
    case UI_MSG_TRANSACTION_DONE: page->OnMessage(hdr.msgId, data); return 0;
    }
    return FrameDefProc(header, data, result);
}
