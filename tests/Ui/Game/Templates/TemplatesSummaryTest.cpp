// The template summary on the window probe: what a skill and an equipment record show and what the target makes of
// them, stored templates that cannot be read, the code button, and the passive tooltip copy.
#include "Ui/Game/Templates/TemplatesSummary.h"

#include <optional>

#include "Account/Cli/TemplateCodeBits.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/Templates/TemplatesStorageMenu.h"
#include "Ui/Game/Templates/TemplatesWorld.h"

namespace templates_summary_test {

using Lines = std::vector<std::string>;

std::string s_codeOpen;
unsigned CodeOpenProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_TEMPLATE_CODE_OPEN) {
        const UiMsgTemplateCodeOpen& open = *(const UiMsgTemplateCodeOpen*)data;
        s_codeOpen = std::to_string(open.agent) + " " + std::to_string(open.type) + " " +
                     std::string(open.code->Ptr(), open.code->Ptr() + open.code->Count() - 1);
    }
    return FrameDefProc(hdr, data, result);
}

class TemplatesSummaryTest : public TemplatesWorld {
protected:
    TemplatesSummaryTest() {
        s_codeOpen.clear();
        Inside([&] {
            FrameRegisterMsg(FrameCreate(m_owner, 0, 99, CodeOpenProc, 0, nullptr), UI_MSG_TEMPLATE_CODE_OPEN);
        });
    }
    FrameId Summary(unsigned style = 0) {
        FrameId summary = 0;
        Inside([&] {
            summary = FrameCreate(m_owner, style, 6, TemplatesSummaryProc, 0, nullptr);
            FrameSetRect(summary, {100, 100}, {320, 200});
        });
        Step();
        return summary;
    }
    std::string Ml(FrameId frame) { return CodedText(frame, CTL_TEXTML_MSG_GET_CODED); }
    std::string Name(TextStringId (*names)(unsigned), unsigned id) {
        TextStringId text = 0;
        Inside([&] { text = names(id); });
        return std::to_string(text);
    }
    std::string Profession(unsigned profession) { return Name(ConstCharGetProfessionName, profession); }
    std::string Attribute(unsigned attribute) { return Name(ConstAttribGetName, attribute); }
    static std::string Warning(const std::string& text) { return "8(7:'<c=@Warning>')+" + text + "+8(7:'</c>')"; }
};

// The attribute line runs from the lowest rank up, equal ranks later ones first; the professions warn of what does
// not fit the target; the same record again changes nothing.
TEST_F(TemplatesSummaryTest, Skills) {
    ASSERT_TRUE(m_world.Start({{Characters(), {}}})) << m_world.Error();
    const AccountTemplateDataSkill skill = {1, 2, 3, {17, 22, 18}, {12, 8, 12}, {1, 0, 0, 0, 0, 0, 0, 0}};
    FrameId summary = Summary();
    Send(summary, TEMPLATES_SUMMARY_MSG_SET_SKILL, &skill);
    Step();
    FrameId part = Child(summary, TEMPLATES_SUMMARY_CHILD_SKILL).id;
    ASSERT_TRUE(part);
    EXPECT_FALSE(Child(summary, TEMPLATES_SUMMARY_CHILD_EQUIP).id);
    auto rank = [&](unsigned attribute, unsigned level) {
        return "47348(1:" + std::to_string(level) + ",10:[" + Attribute(attribute) + "])";
    };
    EXPECT_EQ(Ml(Child(part, TEMPLATES_SUMMARY_SKILL_ATTRIBUTES).id),
              rank(22, 8) + "+9+" + rank(18, 12) + "+9+" + rank(17, 12));
    EXPECT_EQ(Ml(Child(part, TEMPLATES_SUMMARY_SKILL_PROFESSIONS).id),
              "767(10:[" + Profession(1) + "],11:[" + Profession(2) + "])");
    // For the hero (profession 2) the primary profession warns; its secondary is never checked.
    Send(summary, TEMPLATES_SUMMARY_MSG_SET_TARGET, (void*)(uintptr_t)HERO);
    EXPECT_EQ(Ml(Child(part, TEMPLATES_SUMMARY_SKILL_PROFESSIONS).id),
              "767(10:[" + Warning(Profession(1)) + "],11:[" + Profession(2) + "])");
    // For the player, whose secondary profession is locked, the secondary warns.
    Send(summary, TEMPLATES_SUMMARY_MSG_SET_TARGET, (void*)(uintptr_t)PLAYER);
    EXPECT_EQ(Ml(Child(part, TEMPLATES_SUMMARY_SKILL_PROFESSIONS).id),
              "767(10:[" + Profession(1) + "],11:[" + Warning(Profession(2)) + "])");
    Send(summary, TEMPLATES_SUMMARY_MSG_SET_SKILL, &skill);
    EXPECT_EQ(Child(summary, TEMPLATES_SUMMARY_CHILD_SKILL).id, part) << "the part stays";
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Each skill's tooltip describes it at the rank the template gives its attribute; an empty slot and the passive
// tooltip copy have none.
TEST_F(TemplatesSummaryTest, SkillTips) {
    constexpr SkillId ATTRIBUTE_12 = 11; // 10 + round(30 x rank / 15)
    const AccountTemplateDataSkill skill = {1, 0, 2, {17, 12}, {3, 9}, {ATTRIBUTE_12, 0, 0, 0, 0, 0, 0, 0}};
    FrameId summary = Summary();
    Send(summary, TEMPLATES_SUMMARY_MSG_SET_SKILL, &skill);
    Step();
    FrameId part = Child(summary, TEMPLATES_SUMMARY_CHILD_SKILL).id;
    ASSERT_TRUE(part);
    MoveTo(Child(part, 0).id, {5, 5});
    FrameId tip = Child(0, FRAME_TIP_CHILD_CODE).id;
    ASSERT_TRUE(tip);
    std::string description = CodedText(Child(tip, 11).id, CTL_TEXTML_MSG_GET_CODED);
    EXPECT_NE(description.find("4(1:28)"), std::string::npos) << description;
    bool tips[2] = {};
    Inside([&] {
        tips[0] = FrameHasTip(FrameGetChild(part, 1));
        FrameId passive = FrameCreate(m_owner, TEMPLATES_SUMMARY_STYLE_PASSIVE, 7, TemplatesSummaryProc, 0, nullptr);
        FrameSendMsg(passive, TEMPLATES_SUMMARY_MSG_SET_SKILL, (void*)&skill, nullptr);
        tips[1] = FrameHasTip(FrameGetChild(FrameGetChild(passive, TEMPLATES_SUMMARY_CHILD_SKILL), 0));
    });
    EXPECT_FALSE(tips[0]) << "an empty slot";
    EXPECT_FALSE(tips[1]) << "a passive summary";
}

// A costume-slot entry keeps its column as it was and takes no room; columns past the count hide.
TEST_F(TemplatesSummaryTest, Equipment) {
    const AccountTemplateDataEquip four = {4,
                                           {{2, 1, 1, {0}, 0}, {3, 1, 0, {}, 0}, {4, 1, 0, {}, 0}, {5, 1, 0, {}, 0}}};
    const AccountTemplateDataEquip costume = {3, {{2, 1, 0, {}, 0}, {7, 1, 0, {}, 0}, {4, 0, 0, {}, 0}}};
    FrameId summary = Summary();
    Send(summary, TEMPLATES_SUMMARY_MSG_SET_EQUIP, &four);
    Step();
    FrameId part = Child(summary, TEMPLATES_SUMMARY_CHILD_EQUIP).id;
    ASSERT_TRUE(part);
    auto shown = [&] {
        std::string columns;
        for (unsigned k = 0; k < 7; ++k)
            columns += Child(part, k + 1).shown ? (Child(part, k + 11).shown ? "U" : "I") : "-";
        return columns;
    };
    EXPECT_EQ(shown(), "UIII---");
    Send(summary, TEMPLATES_SUMMARY_MSG_SET_EQUIP, &costume);
    Step();
    EXPECT_EQ(shown(), "II-----") << "column 1 kept, column 2 without an item, 3 on hidden";
    EXPECT_EQ(Child(part, 1).position.x, 0);
    EXPECT_FALSE(Child(part, TEMPLATES_SUMMARY_EQUIP_PROFESSION).shown) << "no controlled character";
}

// A stored template that cannot be read shows its name and the reason, and no part; a readable one shows its part
// and, with the style, the code button, which opens the template's code.
TEST_F(TemplatesSummaryTest, StoredTemplates) {
    const AccountTemplateDataSkill skill = {1, 0, 1, {17}, {12}, {1, 0, 0, 0, 0, 0, 0, 0}};
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "Good.txt", Code(skill));
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "Bad.txt", "!!");
    std::map<std::string, uint32_t> ids;
    Inside([&] {
        AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
        for (unsigned id = 0; AccountCliTemplateEnumInFolder(ACCOUNT_TEMPLATE_TYPE_SKILL, u"", &id);) {
            std::u16string name = AccountCliTemplateGetName(id);
            ids[std::string(name.begin(), name.end())] = id;
        }
    });
    FrameId summary = Summary(TEMPLATES_SUMMARY_STYLE_CODE_BUTTON);
    Send(summary, TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, (void*)(uintptr_t)ids["Bad"]);
    Step();
    EXPECT_EQ(CodedText(Child(summary, TEMPLATES_SUMMARY_CHILD_TITLE).id, CTL_TEXT_MSG_GET_CODED), "8(7:'Bad')");
    EXPECT_EQ(Ml(Child(summary, TEMPLATES_SUMMARY_CHILD_ERROR).id), "47349");
    EXPECT_FALSE(Child(summary, TEMPLATES_SUMMARY_CHILD_SKILL).id);
    EXPECT_FALSE(Child(summary, TEMPLATES_SUMMARY_CHILD_CODE).id);

    Send(summary, TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, (void*)(uintptr_t)ids["Good"]);
    Step();
    EXPECT_FALSE(Child(summary, TEMPLATES_SUMMARY_CHILD_ERROR).id);
    EXPECT_TRUE(Child(summary, TEMPLATES_SUMMARY_CHILD_SKILL).id);
    ChildState button = Child(summary, TEMPLATES_SUMMARY_CHILD_CODE);
    ASSERT_TRUE(button.id);
    Inside([&] { CtlBtnClick(button.id); });
    EXPECT_EQ(s_codeOpen, "0 0 " + Code(skill));

    // A template deleted while shown leaves the panel empty.
    Inside([&] {
        unsigned error;
        EXPECT_TRUE(AccountCliTemplateDelete(ids["Bad"], &error));
    });
    Send(summary, TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, (void*)(uintptr_t)ids["Good"]);
    Inside([&] {
        unsigned error;
        EXPECT_TRUE(AccountCliTemplateDelete(ids["Good"], &error));
    });
    Send(summary, TEMPLATES_SUMMARY_MSG_SET_TARGET, (void*)(uintptr_t)PLAYER);
    Step();
    EXPECT_FALSE(Child(summary, TEMPLATES_SUMMARY_CHILD_SKILL).id);

    // Template id 0 takes the part and the button away and keeps the title the other messages set.
    Inside([&] { FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_CODED_TITLE, (void*)TextEncodeId(3), nullptr); });
    Send(summary, TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, (void*)0);
    Step();
    EXPECT_FALSE(Child(summary, TEMPLATES_SUMMARY_CHILD_SKILL).id);
    EXPECT_FALSE(Child(summary, TEMPLATES_SUMMARY_CHILD_CODE).id);
    EXPECT_EQ(CodedText(Child(summary, TEMPLATES_SUMMARY_CHILD_TITLE).id, CTL_TEXT_MSG_GET_CODED), "3");
}

// The tooltip's summary is passive: it and its parts never take the mouse, and it has no code button.
TEST_F(TemplatesSummaryTest, Tip) {
    const AccountTemplateDataEquip equip = {1, {{2, 1, 0, {}, 0}}};
    Write(ACCOUNT_TEMPLATE_TYPE_EQUIP, "Set.txt", Code(equip));
    uint32_t id = 0;
    Inside([&] {
        AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_EQUIP);
        AccountCliTemplateEnumInFolder(ACCOUNT_TEMPLATE_TYPE_EQUIP, u"", &id);
    });
    const TemplatesTipCreate create = {id, 0};
    FrameId tip = Open(TemplatesTipProc, (uintptr_t)&create, {10, 10}, {420, 120});
    FrameId summary = Child(tip, 0).id;
    ASSERT_TRUE(summary);
    FrameId part = Child(summary, TEMPLATES_SUMMARY_CHILD_EQUIP).id;
    ASSERT_TRUE(part);
    EXPECT_FALSE(Child(summary, TEMPLATES_SUMMARY_CHILD_CODE).id);
    Inside([&] {
        for (FrameId frame : {tip, summary, part, FrameGetChild(part, 1)})
            EXPECT_EQ(FrameSetMouseFlags(frame, 0, 0), 0u);
    });
}

// Hostile files: twelve attributes, PvP items and unlocks beyond the tables read as codes that do not decode and show
// the error line; a costume-slot entry decodes and takes no column.
TEST_F(TemplatesSummaryTest, HostileFiles) {
    const std::u16string twelve = TemplateCodeBits({{14, 4}, {0, 4}, {0, 2}, {1, 4}, {0, 4}, {12, 4}, {0, 4}});
    // Old equipment codes (type 1) with 12-bit items and 15-bit unlocks: item 400; unlock 395.
    const std::u16string item = TemplateCodeBits({{1, 4}, {12, 4}, {15, 4}, {1, 3}, {3, 3}, {400, 12}, {0, 2}, {0, 4}});
    const std::u16string unlock =
        TemplateCodeBits({{1, 4}, {12, 4}, {15, 4}, {1, 3}, {3, 3}, {1, 12}, {1, 2}, {0, 4}, {395, 15}});
    const AccountTemplateDataEquip costume = {2, {{7, 1, 0, {}, 0}, {2, 1, 0, {}, 0}}};
    struct Case {
        const char* file;
        unsigned type;
        std::string code;
        bool readable;
    };
    const Case cases[] = {
        {"Twelve", ACCOUNT_TEMPLATE_TYPE_SKILL, std::string(twelve.begin(), twelve.end()) + std::string(20, 'A'),
         false},
        {"Item", ACCOUNT_TEMPLATE_TYPE_EQUIP, std::string(item.begin(), item.end()), false},
        {"Unlock", ACCOUNT_TEMPLATE_TYPE_EQUIP, std::string(unlock.begin(), unlock.end()), false},
        {"Costume", ACCOUNT_TEMPLATE_TYPE_EQUIP, Code(costume), true},
    };
    for (const Case& c : cases)
        Write(c.type, std::string(c.file) + ".txt", c.code);
    FrameId summary = Summary();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        uint32_t id = 0;
        Inside([&] {
            AccountCliTemplateLoad(c.type);
            std::u16string name(c.file, c.file + strlen(c.file));
            for (unsigned next = 0; AccountCliTemplateEnumInFolder(c.type, u"", &next);)
                if (AccountCliTemplateGetName(next) == name) id = next;
        });
        Send(summary, TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, (void*)(uintptr_t)id);
        Step();
        EXPECT_EQ(Child(summary, TEMPLATES_SUMMARY_CHILD_ERROR).id != 0, !c.readable);
        if (!c.readable) continue;
        FrameId part = Child(summary, TEMPLATES_SUMMARY_CHILD_EQUIP).id;
        ASSERT_TRUE(part);
        EXPECT_FALSE(Child(part, 1).shown) << "the costume slot's column";
        EXPECT_TRUE(Child(part, 2).shown);
        EXPECT_EQ(Child(part, 2).position.x, 0) << "and no room for it";
    }
}

} // namespace templates_summary_test
