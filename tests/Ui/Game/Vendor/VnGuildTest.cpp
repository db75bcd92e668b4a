// The guild registrar's pages on the window probe, with the player's gold, statistics and guild sent by the game
// server through the real connection, and the requests read back on the wire.
#include <functional>

#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Ui/Game/Controls/GmCtlColorPick.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnGuildTabard.h"
#include "Ui/Game/WindowProbe.h"
#include "Ui/UiNameCreator.h"

namespace vn_guild_test {

constexpr AgentId PLAYER_AGENT = 12, REGISTRAR = 40;
constexpr uint32_t INV = 1, GUILD = 12;

class VnGuildTest : public WindowProbe {
protected:
    VnGuildTest() {
        UsePrefs();
        s_test = this;
        Inside([&] { FrameRegisterMsg(FrameCreate(m_owner, 0, 1, ChatProc, 0, nullptr), UI_MSG_CHAT_LOG_TEXT); });
    }
    ~VnGuildTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
        s_test = nullptr;
    }

    // The controlled character carrying the gold.
    std::vector<PeerStep> World(uint32_t gold) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        steps.push_back(GameWorld::Inventory(INV));
        steps.push_back(GameWorld::Gold(INV, gold));
        return steps;
    }
    // The player's guild at a rank, with a cape {colours, shape, pattern, emblem, style} (none below status 20).
    static std::vector<PeerStep> Guild(unsigned rank = 5, std::vector<uint32_t> cape = {1, 2, 3, 1, 2, 3, 0},
                                       unsigned status = 50) {
        std::vector<PeerValue> guild = {PeerWord(GUILD), PeerBytes(std::vector<uint8_t>(16, 7)), PeerText(u"Guild"),
                                        PeerText(u"TAG"), PeerWord(status)};
        for (uint32_t word : cape)
            guild.push_back(PeerWord(word));
        for (uint32_t word : {0, 0, 0})
            guild.push_back(PeerWord(word));
        std::vector<PeerStep> steps = {
            PeerSend(287, guild),
            PeerSend(279, {PeerWord(GUILD), PeerBytes(std::vector<uint8_t>(16, 7)), PeerWord(3)})};
        steps.push_back(GameWorld::GuildRank(rank));
        steps.push_back(GameWorld::GuildLoaded());
        return steps;
    }
    FrameId Page(uint32_t service, uint32_t value, std::vector<uint32_t> list = {}, uint32_t a = 0, uint32_t b = 0) {
        FrameId window = 0;
        Inside([&] {
            window = FrameCreate(m_owner, 0, m_window++, VendorProc, 0, nullptr);
            FrameSetRect(window, {20, 10}, {360, 500});
        });
        CharTransactionOpen open = {};
        open.service = service;
        open.agent = REGISTRAR;
        open.value = value;
        open.a = a;
        open.b = b;
        open.count = (uint32_t)list.size();
        open.list = list.data();
        Send(window, VENDOR_MSG_ADD_PAGE, &open);
        Step();
        return Child(Child(window, VENDOR_CHILD_PAGES).id, 0).id;
    }
    bool IsOpen(FrameId page) {
        bool open = false;
        Inside([&] { open = FrameIsValid(page); });
        return open;
    }
    std::string BoxText(FrameId page, unsigned code) {
        FrameId box = Child(page, code).id;
        if (!box) return "";
        FrameId text = 0;
        Inside([&] { text = FrameGetChild(FrameGetChild(box, 0), DLG_MSG_CHILD_TEXT); });
        return CodedText(text, CTL_TEXTML_MSG_GET_CODED);
    }
    std::string Text(std::function<const CodedString*()> encode) {
        std::string tree;
        Inside([&] { tree = CodedTree(encode()); });
        return tree;
    }
    void Type(FrameId edit, const char16_t* text) {
        Inside([&] {
            CtlEditSetText(edit, text);
            FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        });
        Step();
    }

    // Registration: the name form inside the page's view.
    FrameId Form(FrameId page) {
        FrameId form = 0;
        Inside([&] { form = CtlViewGetContent(FrameGetChild(page, VN_GUILD_REGISTER_CHILD_FORM)); });
        return form;
    }
    void TypeGuild(FrameId page, const char16_t* name, const char16_t* tag) {
        FrameId form = Form(page);
        for (auto [code, text] :
             {std::pair{VN_GUILD_REGISTER_FORM_CHILD_NAME, name}, std::pair{VN_GUILD_REGISTER_FORM_CHILD_TAG, tag}})
            Type(Child(Child(form, code).id, UI_NAME_CREATOR_CHILD_EDIT).id, text);
    }

    // Services: the list's entry of a service, and the chat lines the page wrote.
    FrameId Entry(FrameId page, uint32_t service) {
        FrameId entry = 0;
        Inside([&] {
            entry = FrameGetChild(CtlViewGetContent(FrameGetChild(page, VN_GUILD_SERVICE_CHILD_LIST)), service);
        });
        return entry;
    }
    std::vector<unsigned> Listed(FrameId page) {
        std::vector<unsigned> codes;
        Inside([&] {
            FrameId list = CtlViewGetContent(FrameGetChild(page, VN_GUILD_SERVICE_CHILD_LIST));
            FrameId item = 0;
            unsigned code = 0;
            for (CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
                 CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code))
                codes.push_back(code);
        });
        return codes;
    }
    void Select(FrameId page, uint32_t service) {
        Inside([&] {
            CtlFrameListSelectItem(CtlViewGetContent(FrameGetChild(page, VN_GUILD_SERVICE_CHILD_LIST)), service);
        });
        Step();
    }
    // What an entry shows: its icon (-1 hidden), name, owned label or price.
    std::string Shows(FrameId entry) {
        std::string shows;
        FrameId icon = Child(entry, VN_GUILD_SERVICE_ENTRY_CHILD_ICON).id;
        int index = -1;
        Inside([&] {
            if (FrameIsShown(icon)) index = (int)CtlImageListGetIndex(icon);
        });
        shows = std::to_string(index) + " " +
                CodedText(Child(entry, VN_GUILD_SERVICE_ENTRY_CHILD_NAME).id, CTL_TEXT_MSG_GET_CODED);
        shows += Child(entry, VN_GUILD_SERVICE_ENTRY_CHILD_OWNED).shown ? " owned" : "";
        shows += Child(entry, VN_GUILD_SERVICE_ENTRY_CHILD_PRICE).shown ? " price" : "";
        return shows;
    }
    // Tabard pickers: the fields a picker writes into a cape.
    GuildCape Written(FrameId picker) {
        GuildCape cape = {};
        Inside([&] { FrameSendMsg(picker, VN_TABARD_PICKER_MSG_WRITE, nullptr, &cape); });
        return cape;
    }
    std::vector<std::string> Chat() { return std::move(m_chat); }

    static unsigned ChatProc(const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId == UI_MSG_CHAT_LOG_TEXT && s_test) {
            const CharChatText& chat = *(const CharChatText*)data;
            s_test->m_chat.push_back(std::to_string(chat.channel) + " " + CodedTree(chat.text));
        }
        return FrameDefProc(hdr, data, result);
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
    unsigned m_window = 74;
    std::vector<std::string> m_chat;
    static inline VnGuildTest* s_test = nullptr;
};

// A player in a guild sees only the line naming it; leaving the guild turns the page into the form, whose register
// button needs a valid name and tag and the fee in gold.
TEST_F(VnGuildTest, RegisterForm) {
    std::vector<PeerStep> world = World(1000);
    for (const PeerStep& step : Guild())
        world.push_back(step);
    ASSERT_TRUE(m_world.Start({{world, {}}, {{PeerSend(280)}, {}}})) << m_world.Error();
    FrameId page = Page(CHAR_TRANSACTION_GUILD_REGISTER, 500);
    FrameId line = Child(page, VN_GUILD_REGISTER_CHILD_GUILD).id;
    ASSERT_TRUE(line);
    EXPECT_EQ(CodedText(line, CTL_TEXT_MSG_GET_CODED), Text([] { return TextEncode(1032, 7, u"Guild", 0); }));
    EXPECT_FALSE(Child(page, VN_GUILD_REGISTER_CHILD_FORM).id);
    EXPECT_FALSE(Child(page, VN_GUILD_REGISTER_CHILD_REGISTER).id);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_FALSE(Child(page, VN_GUILD_REGISTER_CHILD_GUILD).id);
    ASSERT_TRUE(Form(page));
    EXPECT_FALSE(Child(page, VN_GUILD_REGISTER_CHILD_REGISTER).enabled);
    struct Case {
        const char16_t *name, *tag;
        bool enabled;
    };
    const Case kCases[] = {
        {u"Iron Wolves", u"IW", true},
        {u"Iron Wolves", u"I", false},
        {u"I", u"IW", false},
        {u"Iron Wolves", u"IW", true},
    };
    for (const Case& c : kCases) {
        TypeGuild(page, c.name, c.tag);
        EXPECT_EQ(Child(page, VN_GUILD_REGISTER_CHILD_REGISTER).enabled, c.enabled)
            << std::string(c.name, c.name + StrLen(c.name)) << " " << std::string(c.tag, c.tag + StrLen(c.tag));
    }
    // The same form, the fee above the gold carried.
    FrameId dear = Page(CHAR_TRANSACTION_GUILD_REGISTER, 5000);
    TypeGuild(dear, u"Iron Wolves", u"IW");
    EXPECT_FALSE(Child(dear, VN_GUILD_REGISTER_CHILD_REGISTER).enabled);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Registering sends message 54 {fee, name in 32 characters, tag in 6}; a taken name comes back as box 1034 naming
// it, and the corrected name can be sent again; the server's completion closes the window.
TEST_F(VnGuildTest, Register) {
    ASSERT_TRUE(m_world.Start({{World(1000), {54}},
                               {{PeerSend(197, PeerWords({CHAR_TRANSACTION_GUILD_REGISTER, 14}))}, {54}},
                               {{PeerSend(203, PeerWords({CHAR_TRANSACTION_GUILD_REGISTER}))}, {}}}))
        << m_world.Error();
    FrameId page = Page(CHAR_TRANSACTION_GUILD_REGISTER, 500);
    TypeGuild(page, u"Iron Wolves", u"IW");
    Click(page, VN_GUILD_REGISTER_CHILD_REGISTER);
    EXPECT_FALSE(Child(page, VN_GUILD_REGISTER_CHILD_REGISTER).enabled);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(BoxText(page, VN_GUILD_REGISTER_CHILD_RESULT),
              Text([] { return TextEncode(1034, 7, u"Iron Wolves", 0); }));
    TypeGuild(page, u"Iron Lions", u"IL");
    ASSERT_TRUE(Child(page, VN_GUILD_REGISTER_CHILD_REGISTER).enabled);
    Click(page, VN_GUILD_REGISTER_CHILD_REGISTER);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_FALSE(IsOpen(page));
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[0].id, 54u);
    EXPECT_EQ(sent[0].fields, (std::vector<PeerValue>{PeerWord(500), PeerText(u"Iron Wolves"), PeerText(u"IW")}));
    EXPECT_EQ(sent[1].fields, (std::vector<PeerValue>{PeerWord(500), PeerText(u"Iron Lions"), PeerText(u"IL")}));
}

// The offered mask lists its services lowest first, only bits 0 to 14 of the server's word; service 0 has no icon,
// name or description. An owned service shows its label in place of the price and the buy button explains with
// 984; one the player cannot pay names the missing gold with 983.
TEST_F(VnGuildTest, ServiceList) {
    ASSERT_TRUE(m_world.Start({{World(60000), {}}})) << m_world.Error();
    FrameId page = Page(CHAR_TRANSACTION_GUILD_ADD_SERVICE, 0, {}, 0xFFFF9007, 0x1000);
    EXPECT_EQ(Listed(page), (std::vector<unsigned>{0, 1, 2, 12}));
    EXPECT_EQ(ErrorLines({u"VnGuildAddServiceProc"}).size(), 1u);
    EXPECT_EQ(Shows(Entry(page, 0)), "-1 " + TextOf(100298) + " price");
    EXPECT_EQ(Shows(Entry(page, 1)), "0 " + TextOf(986) + " price");
    EXPECT_EQ(Shows(Entry(page, 2)), "1 " + TextOf(988) + " price");
    EXPECT_EQ(Shows(Entry(page, 12)), "13 " + TextOf(79112) + " owned");
    FrameId buy = Child(page, VN_GUILD_SERVICE_CHILD_BUY).id;
    Select(page, 12);
    FrameId detail = Child(page, VN_GUILD_SERVICE_CHILD_DETAIL).id;
    EXPECT_EQ(Shows(detail), "13 " + TextOf(79112) + " owned");
    EXPECT_EQ(CodedText(Child(detail, VN_GUILD_SERVICE_ENTRY_CHILD_DESC).id, CTL_TEXT_MSG_GET_CODED), TextOf(79113));
    EXPECT_FALSE(Child(page, VN_GUILD_SERVICE_CHILD_BUY).enabled);
    EXPECT_EQ(Tip(buy), Text([] { return TextEncode(984, 10, TextEncodeId(79112), 0); }));
    // Service 2 costs 100000: 40000 are missing.
    Select(page, 2);
    EXPECT_EQ(Shows(detail), "1 " + TextOf(988) + " price");
    EXPECT_FALSE(Child(page, VN_GUILD_SERVICE_CHILD_BUY).enabled);
    EXPECT_EQ(Tip(buy),
              Text([&] { return TextEncode(983, 10, TextEncodeId(988), 11, ItemCliGetGoldText(40000, false), 0); }));
    Select(page, 0);
    FrameId none = Child(page, VN_GUILD_SERVICE_CHILD_DETAIL).id;
    EXPECT_EQ(Shows(none), "-1 " + TextOf(100298) + " price");
    EXPECT_EQ(CodedText(Child(none, VN_GUILD_SERVICE_ENTRY_CHILD_DESC).id, CTL_TEXT_MSG_GET_CODED), TextOf(100298));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Buying service 2 sends message 52 {gold 100000, service 2, no items}; a failure shows its text and leaves the
// service unowned; the completion marks the entry owned, writes 1834 to the chat and keeps the window open.
TEST_F(VnGuildTest, BuyService) {
    ASSERT_TRUE(m_world.Start({{World(100000), {52}},
                               {{PeerSend(197, PeerWords({CHAR_TRANSACTION_GUILD_ADD_SERVICE, 3}))}, {52}},
                               {{PeerSend(203, PeerWords({CHAR_TRANSACTION_GUILD_ADD_SERVICE}))}, {}}}))
        << m_world.Error();
    FrameId page = Page(CHAR_TRANSACTION_GUILD_ADD_SERVICE, 0, {}, 0x1006, 0);
    Select(page, 2);
    ASSERT_TRUE(Child(page, VN_GUILD_SERVICE_CHILD_BUY).enabled);
    Click(page, VN_GUILD_SERVICE_CHILD_BUY);
    EXPECT_FALSE(Child(page, VN_GUILD_SERVICE_CHILD_BUY).enabled);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(BoxText(page, VN_GUILD_SERVICE_CHILD_RESULT), TextOf(1083));
    EXPECT_EQ(Shows(Entry(page, 2)), "1 " + TextOf(988) + " price");
    Click(page, VN_GUILD_SERVICE_CHILD_BUY);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(IsOpen(page));
    EXPECT_EQ(Shows(Entry(page, 2)), "1 " + TextOf(988) + " owned");
    EXPECT_EQ(Shows(Child(page, VN_GUILD_SERVICE_CHILD_DETAIL).id), "1 " + TextOf(988) + " owned");
    EXPECT_FALSE(Child(page, VN_GUILD_SERVICE_CHILD_BUY).enabled);
    EXPECT_EQ(Chat(),
              std::vector<std::string>{"10 " + Text([] { return TextEncode(1834, 10, TextEncodeId(988), 0); })});
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[0].id, 52u);
    EXPECT_EQ(sent[0].fields, (std::vector<PeerValue>{PeerWord(100000), PeerWord(2), PeerWord(0), PeerBytes({})}));
}

// The faction page follows the player's standing: 4999 points show 1016 with the requirement and no confirmation;
// an allegiance to the other faction shows 1013 and hides the requirement; with enough points the name confirms
// only as written, and the key that ends editing donates with message 53 {0, faction, 5000}; after the donation
// the page stays and its status follows the new points.
TEST_F(VnGuildTest, Faction) {
    // Faction 0's points are statistic 1, faction 1's statistic 3; the server adds to them.
    auto Add = [](uint32_t stat, int32_t amount) { return PeerSend(237, PeerWords({stat, (uint32_t)amount})); };
    std::vector<PeerStep> world = World(0);
    std::vector<PeerValue> stats(15, PeerWord(0));
    stats[1] = PeerWord(4999);
    world.push_back(PeerSend(232, stats));
    for (const PeerStep& step : Guild())
        world.push_back(step);
    ASSERT_TRUE(m_world.Start(
        {{world, {}},
         {{Add(3, 6000)}, {}},
         {{Add(1, 6000)}, {53}},
         {{PeerSend(203, PeerWords({CHAR_TRANSACTION_GUILD_ADJUST_FACTION})), Add(1, -9000), Add(3, -6000)}, {}}}))
        << m_world.Error();
    Inside([] { MissionCliContextGet()->playerId = 5; });
    FrameId page = Page(CHAR_TRANSACTION_GUILD_ADJUST_FACTION, 0, {}, 0);
    Step();
    auto status = [&] {
        std::string tree = CodedText(Child(page, VN_GUILD_FACTION_CHILD_STATUS).id, CTL_TEXTML_MSG_GET_CODED);
        return tree.substr(0, tree.find('('));
    };
    auto shown = [&](unsigned code) { return Child(page, code).shown; };
    EXPECT_EQ(status(), "1016");
    EXPECT_TRUE(shown(VN_GUILD_FACTION_CHILD_REQUIREMENT));
    EXPECT_FALSE(shown(VN_GUILD_FACTION_CHILD_CONFIRM));
    EXPECT_FALSE(shown(VN_GUILD_FACTION_CHILD_DONATE));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(status(), "1013");
    EXPECT_FALSE(shown(VN_GUILD_FACTION_CHILD_REQUIREMENT));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(status(), "1011");
    ASSERT_TRUE(shown(VN_GUILD_FACTION_CHILD_CONFIRM));
    ASSERT_TRUE(shown(VN_GUILD_FACTION_CHILD_DONATE));
    FrameId edit = Child(Child(page, VN_GUILD_FACTION_CHILD_CONFIRM).id, VN_GUILD_FACTION_CONFIRM_CHILD_EDIT).id;
    struct Case {
        const char16_t* typed;
        bool enabled;
    };
    // The text system's answer to the page's decoding of the player's name (the test tables hold no text 2729).
    Inside([&] {
        FrameMsgTextDecoded decoded = {0, u"Hero"};
        IFrame::SendTop(IFrame::Lookup(page), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
    });
    Step();
    // (The edit writes names in their own letter case, so "hero" reads "Hero" when it is compared.)
    const Case kCases[] = {{u"Her", false}, {u"Hero", true}, {u"Hero Two", false}, {u"hero", true}};
    for (const Case& c : kCases) {
        Type(edit, c.typed);
        EXPECT_EQ(Child(page, VN_GUILD_FACTION_CHILD_DONATE).enabled, c.enabled)
            << std::string(c.typed, c.typed + StrLen(c.typed));
    }
    Inside([&] { FrameNotify(edit, CTL_EDIT_NOTIFY_ENTER, nullptr, nullptr); });
    Step();
    EXPECT_FALSE(Child(page, VN_GUILD_FACTION_CHILD_DONATE).enabled);
    EXPECT_FALSE(Child(page, VN_GUILD_FACTION_CHILD_CONFIRM).enabled);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(IsOpen(page));
    EXPECT_EQ(status(), "1014");
    EXPECT_FALSE(shown(VN_GUILD_FACTION_CHILD_CONFIRM));
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].id, 53u);
    EXPECT_EQ(sent[0].fields, (std::vector<PeerValue>{PeerWord(0), PeerWord(0), PeerWord(5000)}));
}

// A faction other than 0 or 1 in the opening adds no page.
TEST_F(VnGuildTest, FactionRefused) {
    ASSERT_TRUE(m_world.Start({{World(0), {}}})) << m_world.Error();
    EXPECT_FALSE(Page(CHAR_TRANSACTION_GUILD_ADJUST_FACTION, 0, {}, 2));
    EXPECT_EQ(ErrorLines({u"VendorProc"}).size(), 1u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Without a cape the three colours are {0, 8}, the emblem colour is current and no palette cell is chosen; the
// slider recolours the current colour and keeps its cell; randomising leaves the slider, and another colour's
// button brings it to that colour's brightness.
TEST_F(VnGuildTest, ColorPicker) {
    FrameId picker = Open(VnGuildTabardColorProc, 0, {10, 10}, {206, 120});
    auto selection = [&] {
        return Ask<int>(Child(picker, VN_TABARD_COLOR_CHILD_PALETTE).id, GM_CTL_COLOR_PICK_MSG_GET_SELECTION);
    };
    auto slider = [&] {
        return Ask<uint32_t>(Child(picker, VN_TABARD_COLOR_CHILD_BRIGHTNESS).id, CTL_SLIDER_MSG_GET_VALUE);
    };
    GuildCape cape = Written(picker);
    EXPECT_EQ(cape.backgroundColor, 8u);
    EXPECT_EQ(cape.emblemColor, 8u);
    EXPECT_EQ(cape.patternColor, 8u);
    EXPECT_EQ(selection(), -1);
    int checked = 0;
    Inside([&] { checked = CtlBtnGetChecked(FrameGetChild(picker, VN_TABARD_COLOR_CHILD_EMBLEM)); });
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(slider(), 8u);
    // A cell chosen, then the brightness raised: the emblem colour only, its cell kept.
    Inside([&] {
        FrameNotify(FrameGetChild(picker, VN_TABARD_COLOR_CHILD_PALETTE), GM_CTL_COLOR_PICK_NOTIFY_SELECT, (void*)5,
                    nullptr);
    });
    Inside([&] {
        // As the player drags the slider: its value, then the change told.
        FrameId slider = FrameGetChild(picker, VN_TABARD_COLOR_CHILD_BRIGHTNESS);
        CtlSendValue85(slider, 15);
        FrameNotify(slider, CTL_SLIDER_NOTIFY_CHANGED, (void*)15, nullptr);
    });
    Step();
    cape = Written(picker);
    EXPECT_EQ(cape.emblemColor, 5u * 16 + 15);
    EXPECT_EQ(cape.backgroundColor, 8u);
    EXPECT_EQ(selection(), 5);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"0 7", "0 7"}));
    Inside([&] { RandSeed(7, 7); });
    Send(picker, VN_TABARD_PICKER_MSG_RANDOMIZE, nullptr);
    EXPECT_EQ(slider(), 15u);
    EXPECT_TRUE(Notes().empty());
    cape = Written(picker);
    Click(picker, VN_TABARD_COLOR_CHILD_BACKGROUND);
    EXPECT_EQ(slider(), cape.backgroundColor & 15);
    EXPECT_EQ(selection(), (int)(cape.backgroundColor >> 4));
}

// Shape and pattern step as one cycle; the style word written is always the guild's current cape's; the server's
// shape, pattern and emblem beyond the tables are kept within them.
TEST_F(VnGuildTest, PatternAndEmblemPickers) {
    ASSERT_TRUE(m_world.Start({{Guild(5, {1, 2, 3, 1, 2, 3, 0x2A}), {}}})) << m_world.Error();
    const GuildCape start = {0, 0, 0, 0, 0, 0, 0};
    FrameId pattern = Open(VnGuildTabardPatternProc, (uintptr_t)&start, {10, 10}, {206, 21});
    struct Case {
        unsigned button;
        uint32_t shape, pattern;
    };
    const Case kCases[] = {
        {VN_TABARD_PATTERN_CHILD_LEFT, 8, 31},      {VN_TABARD_PATTERN_CHILD_RIGHT, 0, 0},
        {VN_TABARD_PATTERN_CHILD_LEFT_LARGE, 8, 0}, {VN_TABARD_PATTERN_CHILD_RIGHT_LARGE, 0, 0},
        {VN_TABARD_PATTERN_CHILD_RIGHT, 0, 1},
    };
    for (const Case& c : kCases) {
        Click(pattern, c.button);
        GuildCape cape = Written(pattern);
        EXPECT_EQ(cape.shape, c.shape) << c.button;
        EXPECT_EQ(cape.pattern, c.pattern) << c.button;
        EXPECT_EQ(cape.style, 0x2Au);
    }
    const GuildCape hostile = {300, 300, 300, 9, 32, 172, 0};
    Send(pattern, VN_TABARD_PICKER_MSG_TAKE, &hostile);
    GuildCape cape = Written(pattern);
    EXPECT_EQ(cape.shape, 8u);
    EXPECT_EQ(cape.pattern, 31u);
    FrameId emblem = Open(VnGuildTabardEmblemProc, (uintptr_t)&hostile, {10, 40}, {320, 140}, 2);
    EXPECT_EQ(Written(emblem).emblem, 171u);
    FrameId color = Open(VnGuildTabardColorProc, (uintptr_t)&hostile, {10, 200}, {206, 120}, 3);
    EXPECT_EQ(Written(color).backgroundColor, 255u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The editor starts from the guild's cape, on which accepting is disabled; any change enables it for the leader
// (rank 5) and choosing back the current design disables it again. A member below rank 5 edits and previews but
// never buys; a guild without a cape starts from a random design.
TEST_F(VnGuildTest, TabardEditor) {
    std::vector<PeerStep> world = World(1000);
    for (const PeerStep& step : Guild(5))
        world.push_back(step);
    ASSERT_TRUE(
        m_world.Start({{world, {}}, {{GameWorld::GuildRank(4)}, {}}, {Guild(5, {1, 2, 3, 1, 2, 3, 0}, 10), {}}}))
        << m_world.Error();
    FrameId page = Page(CHAR_TRANSACTION_GUILD_TABARD, 500);
    auto accept = [&] { return Child(page, VN_TABARD_CHILD_ACCEPT).enabled; };
    ASSERT_TRUE(Named(page, u"Doll").id);
    EXPECT_FALSE(accept());
    FrameId pattern = Child(page, VN_TABARD_CHILD_PATTERN).id;
    Click(pattern, VN_TABARD_PATTERN_CHILD_RIGHT);
    EXPECT_TRUE(accept());
    Click(pattern, VN_TABARD_PATTERN_CHILD_LEFT);
    EXPECT_FALSE(accept());
    Click(pattern, VN_TABARD_PATTERN_CHILD_RIGHT_LARGE);
    EXPECT_TRUE(accept());
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_FALSE(accept());
    Click(page, VN_TABARD_CHILD_RANDOM);
    EXPECT_FALSE(accept());
    // The guild loses its cape (status 10): a new editor rolls a design, which any change from none is.
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    Inside([] { RandSeed(3, 3); });
    FrameId fresh = Page(CHAR_TRANSACTION_GUILD_TABARD, 500);
    GuildCape rolled = Written(Child(fresh, VN_TABARD_CHILD_PATTERN).id);
    Inside([] { RandSeed(3, 3); });
    unsigned draws[12] = {};
    Inside([&] {
        for (unsigned& draw : draws)
            draw = RandUnsigned();
    });
    // Colours take six draws and the emblem one before the shape and pattern.
    EXPECT_EQ(rolled.shape, draws[7] % 9);
    EXPECT_EQ(rolled.pattern, draws[8] % 32);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A player without a guild sees the help text; joining a guild turns the page into the editor in place, and the
// leader's purchase goes out as message 56 {fee, the seven words of the design}; a failure shows its text in a box
// beside the help text and the design can be sent again, whose completion closes the window.
TEST_F(VnGuildTest, TabardPurchase) {
    ASSERT_TRUE(m_world.Start({{World(1000), {}},
                               {Guild(5), {56}},
                               {{PeerSend(197, PeerWords({CHAR_TRANSACTION_GUILD_TABARD, 3}))}, {56}},
                               {{PeerSend(203, PeerWords({CHAR_TRANSACTION_GUILD_TABARD}))}, {}}}))
        << m_world.Error();
    FrameId page = Page(CHAR_TRANSACTION_GUILD_TABARD, 500);
    EXPECT_EQ(CodedText(Child(page, VN_TABARD_CHILD_HELP).id, CTL_TEXT_MSG_GET_CODED), TextOf(1037));
    EXPECT_FALSE(Child(page, VN_TABARD_CHILD_ACCEPT).id);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    ASSERT_TRUE(IsOpen(page));
    EXPECT_EQ(CodedText(Child(page, VN_TABARD_CHILD_HELP).id, CTL_TEXT_MSG_GET_CODED), TextOf(1027));
    Click(Child(page, VN_TABARD_CHILD_PATTERN).id, VN_TABARD_PATTERN_CHILD_RIGHT);
    ASSERT_TRUE(Child(page, VN_TABARD_CHILD_ACCEPT).enabled);
    Click(page, VN_TABARD_CHILD_ACCEPT);
    EXPECT_FALSE(Child(page, VN_TABARD_CHILD_ACCEPT).enabled);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    // The box shares the help text's code.
    std::vector<FrameId> boxes;
    Inside([&] {
        IFrame::ForEachChild(IFrame::Lookup(page), [&](Frame* child) {
            if (child->msg.childCode == VN_TABARD_CHILD_HELP && FrameGetChild(child->msg.frameId, 0))
                boxes.push_back(child->msg.frameId);
        });
    });
    ASSERT_EQ(boxes.size(), 1u);
    FrameId text = 0;
    Inside([&] { text = FrameGetChild(FrameGetChild(boxes[0], 0), DLG_MSG_CHILD_TEXT); });
    EXPECT_EQ(CodedText(text, CTL_TEXTML_MSG_GET_CODED), TextOf(1083));
    ASSERT_TRUE(Child(page, VN_TABARD_CHILD_ACCEPT).enabled);
    Click(page, VN_TABARD_CHILD_ACCEPT);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_FALSE(IsOpen(page));
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[0].id, 56u);
    EXPECT_EQ(sent[0].fields, (std::vector<PeerValue>{PeerWord(500), PeerWord(1), PeerWord(2), PeerWord(3), PeerWord(1),
                                                      PeerWord(3), PeerWord(3), PeerWord(0)}));
}

// The emblem list scrolls its selection to the left edge only once its layout gave it a horizontal range; until
// then the picker tries again every 0.1 s.
TEST_F(VnGuildTest, EmblemScrollWaitsForRange) {
    const GuildCape cape = {0, 0, 0, 0, 0, 100, 0};
    FrameId picker = 0;
    Inside([&] {
        picker = FrameCreate(m_owner, 0, 2, VnGuildTabardEmblemProc, (uintptr_t)&cape, nullptr);
        FrameSetRect(picker, {10, 10}, {0, 0});
    });
    auto horz = [&] {
        return Ask<CtlViewScrollData>(Child(picker, VN_TABARD_EMBLEM_CHILD_VIEW).id, CTL_VIEW_MSG_GET_HORZ);
    };
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(horz().position, 0);
    Inside([&] { FrameSetRect(picker, {10, 10}, {320, 140}); });
    for (int i = 0; i < 5; ++i)
        Step();
    // Emblem 100 is the fifteenth cell of the second row, of 64 units each.
    CtlViewScrollData scroll = horz();
    ASSERT_GT(scroll.max, 0);
    EXPECT_EQ(scroll.position, std::min(14 * 64, scroll.max - scroll.page));
}

} // namespace vn_guild_test
