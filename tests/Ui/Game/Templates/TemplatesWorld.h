// The template windows' world on the window probe: the controlled character (agent 12, a Warrior-like profession 1
// with secondary 2) and a hero (agent 13, profession 2) with the inventories that hold their equipment, sent by the
// game server through the real connection (tests/Ui/Game/GameWorld.h), and a template store over a user folder of the
// test's own under TMPDIR (XDG_DOCUMENTS_DIR), in which Write puts template files. The map is an outpost; the chat
// log's lines are kept.
#pragma once
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Account/Cli/AccountCli.h"
#include "Base/Rtl/Path.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Support/TempDir.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

class TemplatesWorld : public WindowProbe {
protected:
    static constexpr AgentId PLAYER = 12, HERO = 13;
    static constexpr uint32_t INV = 1, HERO_INV = 2, EQUIP = 6, HERO_EQUIP = 7;

    TemplatesWorld() {
        const char* old = getenv("XDG_DOCUMENTS_DIR");
        m_oldDocuments = old ? old : "";
        m_hadDocuments = old != nullptr;
        setenv("XDG_DOCUMENTS_DIR", m_dir.Path(), 1);
        Inside([] { MissionCliContextGet()->mapKind = MISSION_MAP_OUTPOST; });
        s_world = this;
        Inside(
            [&] { FrameRegisterMsg(FrameCreate(m_owner, 0, CHAT_CODE, ChatProc, 0, nullptr), UI_MSG_CHAT_LOG_TEXT); });
    }
    ~TemplatesWorld() override {
        s_world = nullptr;
        if (m_hadDocuments)
            setenv("XDG_DOCUMENTS_DIR", m_oldDocuments.c_str(), 1);
        else
            unsetenv("XDG_DOCUMENTS_DIR");
    }

    // The characters and their equipment inventories; the player a PvP character or not.
    std::vector<PeerStep> Characters(bool pvp = false) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER, pvp);
        auto add = [&](std::vector<PeerStep> more) { steps.insert(steps.end(), more.begin(), more.end()); };
        add({GameWorld::Inventory(INV), GameWorld::Bag(INV, ITEM_BAG_KIND_EQUIP, 0, EQUIP, ITEM_EQUIP_SLOTS),
             GameWorld::Inventory(HERO_INV, false),
             GameWorld::Bag(HERO_INV, ITEM_BAG_KIND_EQUIP, 0, HERO_EQUIP, ITEM_EQUIP_SLOTS)});
        add(GameWorld::Hero(1, HERO, HERO_INV));
        add({Professions(PLAYER, 1, 2), Professions(HERO, 2, 0), PeerSend(55, PeerWords({PLAYER, 0, 12}))});
        return steps;
    }
    static PeerStep Professions(AgentId agent, uint32_t primary, uint32_t secondary) {
        return PeerSend(182, PeerWords({agent, primary, secondary, 0}));
    }
    // The professions the player's character has unlocked, as a bit per profession.
    static PeerStep ProfessionBits(AgentId agent, uint32_t bits) { return PeerSend(181, PeerWords({agent, bits})); }
    // Every attribute of the agent: (id, base rank) pairs; the shown values are one higher.
    static PeerStep Attributes(AgentId agent, std::vector<std::pair<uint32_t, uint32_t>> ranks) {
        std::vector<uint32_t> words;
        for (auto [id, base] : ranks)
            words.push_back(id);
        for (auto [id, base] : ranks)
            words.push_back(base);
        for (auto [id, base] : ranks)
            words.push_back(base + 1);
        std::vector<PeerValue> values = {PeerWord(agent)};
        AddArray(&values, words);
        return PeerSend(58, values);
    }
    // The agent's whole bar, which makes its skill-bar state.
    static PeerStep SkillBar(AgentId agent, std::vector<uint32_t> skills) {
        std::vector<PeerValue> values = {PeerWord(agent)};
        AddArray(&values, skills);
        AddArray(&values, std::vector<uint32_t>(skills.size(), 0));
        values.push_back(PeerWord(1));
        return PeerSend(217, values);
    }
    // The server's equipment list of an inventory: entries of {slot, PvP item, upgrade count, three
    // unlocks, colour}.
    static PeerStep EquipList(uint32_t inventory, std::vector<std::array<uint32_t, 7>> entries) {
        std::vector<uint32_t> words = {inventory, (uint32_t)entries.size()};
        for (const auto& entry : entries)
            words.insert(words.end(), entry.begin(), entry.end());
        std::vector<PeerValue> values;
        for (uint32_t word : words)
            values.push_back(PeerWord(word));
        return PeerSend(347, values);
    }
    // An array field: its count, then its 32-bit items.
    static void AddArray(std::vector<PeerValue>* values, const std::vector<uint32_t>& words) {
        std::vector<uint8_t> bytes;
        for (uint32_t word : words)
            for (unsigned b = 0; b < 4; ++b)
                bytes.push_back((uint8_t)(word >> 8 * b));
        values->push_back(PeerWord((uint32_t)words.size()));
        values->push_back(PeerBytes(bytes));
    }

    // A template file of the type, at a path below the type's folder ("Sub/Name.txt").
    void Write(unsigned type, const std::string& path, const std::string& code) {
        std::filesystem::path file = Folder(type) / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << code;
    }
    std::filesystem::path Folder(unsigned type) {
        char16_t path[MAX_PATH] = {};
        Inside([&] { AccountCliTemplateGetFolderPath(type, path, MAX_PATH); });
        return std::filesystem::path(std::u16string(path));
    }
    std::string Code(const AccountTemplateDataSkill& skill) {
        char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
        Inside([&] { AccountCliTemplateEncodeSkill(skill, code); });
        return std::string(code, code + std::char_traits<char16_t>::length(code));
    }
    std::string Code(const AccountTemplateDataEquip& equip) {
        char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
        Inside([&] { AccountCliTemplateEncodeEquip(equip, code); });
        return std::string(code, code + std::char_traits<char16_t>::length(code));
    }

    CTempDir m_dir;
    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
    std::vector<std::string> m_chat; // the chat log's lines as coded trees

private:
    static constexpr unsigned CHAT_CODE = 98;
    static unsigned ChatProc(const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId == UI_MSG_CHAT_LOG_TEXT && s_world)
            s_world->m_chat.push_back(CodedTree(((const CharChatText*)data)->text));
        return FrameDefProc(hdr, data, result);
    }
    static inline TemplatesWorld* s_world;

    std::string m_oldDocuments;
    bool m_hadDocuments = false;
};
