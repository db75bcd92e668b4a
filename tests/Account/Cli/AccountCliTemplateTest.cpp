// The template store over a temporary user folder: names cleaned into file names, ids kept across saves, files
// that differ only in case listed once, and files of any content leaving the store consistent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "Account/Cli/AccountCliLocal.h"
#include "Base/Rtl/Prop.h"
#include "Support/LogCount.h"
#include "Support/TempDir.h"
#include "Support/UiMsgRecorder.h"

namespace AccountCliTemplateTest {

namespace fs = std::filesystem;

class AccountCliTemplateTest : public testing::Test {
protected:
    // The documents folder decides where templates live, and the executable's network tests name one for the whole
    // process: each case takes a folder of its own, so no case sees another's files.
    void SetUp() override {
        m_oldHome = getenv("HOME") ? getenv("HOME") : "";
        if (const char* documents = getenv("XDG_DOCUMENTS_DIR")) m_oldDocuments = documents;
        setenv("HOME", m_dir.Path(), 1);
        setenv("XDG_DOCUMENTS_DIR", m_dir.File("Documents").c_str(), 1);
        AccountCliRegisterContext();
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
        char16_t path[MAX_PATH];
        AccountCliTemplateGetFolderPath(ACCOUNT_TEMPLATE_TYPE_SKILL, path, MAX_PATH);
        ASSERT_TRUE(path[0]);
        m_skills = fs::path(std::u16string(path));
        AccountCliTemplateGetFolderPath(ACCOUNT_TEMPLATE_TYPE_EQUIP, path, MAX_PATH);
        m_equips = fs::path(std::u16string(path));
    }
    void TearDown() override {
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
        setenv("HOME", m_oldHome.c_str(), 1);
        if (m_oldDocuments)
            setenv("XDG_DOCUMENTS_DIR", m_oldDocuments->c_str(), 1);
        else
            unsetenv("XDG_DOCUMENTS_DIR");
    }
    static void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The ids directly inside a folder, ascending.
    static std::vector<std::u16string> Names(unsigned type, const char16_t* folder = u"") {
        std::vector<std::u16string> names;
        unsigned id = 0;
        while (AccountCliTemplateEnumInFolder(type, folder, &id))
            names.push_back(AccountCliTemplateGetName(id));
        return names;
    }
    static unsigned Id(unsigned type, const char16_t* name, const char16_t* folder = u"") {
        unsigned id = 0;
        while (AccountCliTemplateEnumInFolder(type, folder, &id))
            if (std::u16string(AccountCliTemplateGetName(id)) == name) return id;
        return 0;
    }

    CTempDir m_dir;
    std::string m_oldHome;
    std::optional<std::string> m_oldDocuments;
    PropContext* m_context = nullptr;
    fs::path m_skills, m_equips;
    UiMsgRecorder recorder{{{UI_MSG_TEMPLATE_ADDED, 1},
                            {UI_MSG_TEMPLATE_REMOVED, 1},
                            {UI_MSG_TEMPLATES_LOADED, 1},
                            {UI_MSG_TEMPLATE_CHANGED, 1}}};
    AccountTemplateDataSkill m_skill = {1, 0, 0, {}, {}, {1, 2, 0, 0, 0, 0, 0, 8}};
    AccountTemplateDataEquip m_equip = {1, {{0, 5, 0, {}, 0}}};
};

TEST_F(AccountCliTemplateTest, SavingCleansNamesAndKeepsIds) {
    unsigned error = 0;
    ASSERT_TRUE(AccountCliTemplateSaveEquip(0, u"My.Build", m_equip, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_OK);
    EXPECT_EQ(Read(m_equips / "MyBuild.txt"), "PkZQBAA");
    EXPECT_FALSE(AccountCliTemplateSaveEquip(0, u" . . .", m_equip, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NAME);
    ASSERT_TRUE(AccountCliTemplateSaveSkill(0, u"Sub\\Name", m_skill, &error));
    EXPECT_TRUE(fs::is_regular_file(m_skills / "Sub" / "Name.txt"));
    ASSERT_TRUE(AccountCliTemplateSaveSkill(0, u"Sub/Other", m_skill, &error)); // '/' separates folders too
    EXPECT_TRUE(fs::is_regular_file(m_skills / "Sub" / "Other.txt"));
    EXPECT_EQ(Names(ACCOUNT_TEMPLATE_TYPE_SKILL, u"Sub\\"), (std::vector<std::u16string>{u"Name", u"Other"}));
    EXPECT_TRUE(Names(ACCOUNT_TEMPLATE_TYPE_SKILL).empty());

    // The same name again, in another case: the id and the file's spelling stay, CHANGED and not ADDED.
    unsigned id = Id(ACCOUNT_TEMPLATE_TYPE_EQUIP, u"MyBuild");
    recorder.records.clear();
    AccountTemplateDataEquip other = {1, {{1, 7, 0, {}, 2}}};
    ASSERT_TRUE(AccountCliTemplateSaveEquip(0, u"mybuild", other, &error));
    EXPECT_EQ(recorder.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_TEMPLATE_CHANGED, {id}}}));
    EXPECT_EQ(Id(ACCOUNT_TEMPLATE_TYPE_EQUIP, u"MyBuild"), id);
    EXPECT_FALSE(fs::exists(m_equips / "mybuild.txt"));
    AccountTemplateDataEquip back;
    ASSERT_TRUE(AccountCliTemplateGetEquipData(id, &back, &error));
    EXPECT_EQ(back.item[0].pvpItem, 7u);

    // Renaming onto an existing name fails and keeps both; onto a free one moves the file and the record.
    unsigned name = Id(ACCOUNT_TEMPLATE_TYPE_SKILL, u"Name", u"Sub\\");
    AccountCliTemplateRename(name, u"Sub\\Other", &error);
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_TRUE(fs::exists(m_skills / "Sub" / "Name.txt"));
    AccountCliTemplateRename(name, u"Top", &error);
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_OK);
    EXPECT_FALSE(fs::exists(m_skills / "Sub" / "Name.txt"));
    EXPECT_EQ(Names(ACCOUNT_TEMPLATE_TYPE_SKILL), (std::vector<std::u16string>{u"Top"}));

    // An equipment template without items never counts as cached: read from its file each time.
    AccountTemplateDataEquip none = {};
    ASSERT_TRUE(AccountCliTemplateSaveEquip(0, u"None", none, &error));
    unsigned noneId = Id(ACCOUNT_TEMPLATE_TYPE_EQUIP, u"None");
    EXPECT_TRUE(AccountCliTemplateGetEquipData(noneId, &back, &error));
    fs::remove(m_equips / "None.txt");
    EXPECT_FALSE(AccountCliTemplateGetEquipData(noneId, &back, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);

    // A file deleted behind the client's back: the delete fails with 2 and the record stays.
    unsigned top = Id(ACCOUNT_TEMPLATE_TYPE_SKILL, u"Top");
    fs::remove(m_skills / "Top.txt");
    EXPECT_FALSE(AccountCliTemplateDelete(top, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_EQ(Id(ACCOUNT_TEMPLATE_TYPE_SKILL, u"Top"), top);
}

TEST_F(AccountCliTemplateTest, LoadingListsTheFoldersOnce) {
    Write(m_skills / "a.txt", "OAAAAAAAAAAAAAAA"); // lists, but holds an invalid code
    Write(m_skills / "A.txt", "x");
    Write(m_skills / "Deep" / "Inner" / "b.txt", "");
    Write(m_skills / "Deep" / "c.bin", "");
    Write(m_equips / "e.txt", "PkZQBAA==\r\n");
    CLogCount errors(LOG_TYPE_ERROR);
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_EQ(errors.Count(), 1u); // "a.txt" and "A.txt" list once, as the first in byte order
    EXPECT_TRUE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL));
    EXPECT_FALSE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_EQUIP));
    EXPECT_EQ(Names(ACCOUNT_TEMPLATE_TYPE_SKILL), (std::vector<std::u16string>{u"A"}));
    EXPECT_EQ(Names(ACCOUNT_TEMPLATE_TYPE_SKILL, u"Deep\\Inner\\"), (std::vector<std::u16string>{u"b"}));
    std::vector<std::u16string> dirs;
    for (unsigned id = 0; AccountCliTemplateDirEnum(ACCOUNT_TEMPLATE_TYPE_SKILL, u"", &id);)
        dirs.push_back(AccountCliTemplateDirGetName(id));
    EXPECT_EQ(dirs, (std::vector<std::u16string>{u"Deep"}));
    EXPECT_EQ(recorder.Of(UI_MSG_TEMPLATES_LOADED).size(), 1u);

    AccountTemplateDataSkill skill;
    unsigned error;
    EXPECT_FALSE(AccountCliTemplateGetSkillData(Id(ACCOUNT_TEMPLATE_TYPE_SKILL, u"A"), &skill, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_CODE); // "A.txt" holds "x": no code
    EXPECT_FALSE(
        AccountCliTemplateGetSkillData(Id(ACCOUNT_TEMPLATE_TYPE_SKILL, u"b", u"Deep\\Inner\\"), &skill, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_CODE);

    // Trailing fill and a line end are no part of the code.
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_EQUIP);
    AccountTemplateDataEquip equip;
    ASSERT_TRUE(AccountCliTemplateGetEquipData(Id(ACCOUNT_TEMPLATE_TYPE_EQUIP, u"e"), &equip, &error));
    EXPECT_EQ(memcmp(&equip, &m_equip, sizeof equip), 0);

    // Unloading forgets the local templates with a REMOVED each; loading again lists again.
    recorder.records.clear();
    AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_EQ(recorder.Of(UI_MSG_TEMPLATE_REMOVED).size(), 2u);
    EXPECT_TRUE(Names(ACCOUNT_TEMPLATE_TYPE_SKILL).empty());
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_EQ(Names(ACCOUNT_TEMPLATE_TYPE_SKILL), (std::vector<std::u16string>{u"A"}));
}

TEST_F(AccountCliTemplateTest, FilesOfAnyContent) {
    std::string contents[] = {std::string(100000, 'A'), std::string("\xff\xfeO\0A\0", 6),
                              "O\xc5\x81"
                              "AAAAAAAAAAAAAA",
                              std::string(3, '\0'), "\xef\xbb\xbfPkZQBAA"};
    for (unsigned i = 0; i < std::size(contents); ++i)
        Write(m_skills / ("f" + std::to_string(i) + ".txt"), contents[i]);
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    unsigned id = 0, count = 0;
    while (AccountCliTemplateEnumInFolder(ACCOUNT_TEMPLATE_TYPE_SKILL, u"", &id)) {
        AccountTemplateDataSkill skill;
        unsigned error;
        EXPECT_FALSE(AccountCliTemplateGetSkillData(id, &skill, &error));
        EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_CODE);
        ++count;
    }
    EXPECT_EQ(count, std::size(contents));
    unsigned error;
    ASSERT_TRUE(AccountCliTemplateSaveSkill(0, u"f0", m_skill, &error)); // a good save mends the file
    AccountTemplateDataSkill skill;
    EXPECT_TRUE(AccountCliTemplateGetSkillData(Id(ACCOUNT_TEMPLATE_TYPE_SKILL, u"f0"), &skill, &error));
}

TEST_F(AccountCliTemplateTest, CallersMistakesAreFatal) {
    unsigned error;
    ASSERT_TRUE(AccountCliTemplateSaveSkill(0, u"S", m_skill, &error));
    unsigned skill = Id(ACCOUNT_TEMPLATE_TYPE_SKILL, u"S");
    AccountTemplateDataEquip equip;
    EXPECT_DEATH(AccountCliTemplateGetEquipData(skill, &equip, &error), "record->type == ACCOUNT_TEMPLATE_TYPE_EQUIP");
    EXPECT_DEATH(AccountCliTemplateSaveSkill(1, u"S", m_skill, &error), "store < ACCOUNT_TEMPLATE_STORES");
    unsigned id = skill;
    EXPECT_DEATH(AccountCliTemplateEnumInFolder(ACCOUNT_TEMPLATE_TYPE_EQUIP, u"", &id), "record->type == type");
    AccountTemplateDataSkill bad = m_skill;
    bad.attribCount = 12;
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    EXPECT_DEATH(AccountCliTemplateEncodeSkill(bad, code), "data.attribCount < arrsize");
}

} // namespace AccountCliTemplateTest
