// The window bench: the host of the in-game windows that act on the characters' skills, bars and targets. It stands
// on the template world (tests/Ui/Game/Templates/TemplatesWorld.h): the window probe with the controlled character
// (agent 12) and a hero (agent 13) sent by the game server through the real connection, in an outpost, with the
// chat log's lines kept. On top it gives the server's skill messages as steps of a phase, the map kind of the game
// client, the client's own preferences, and Heard: what a frame's proc was sent of chosen messages, with the data read
// as the test's reader says.
//
//     std::vector<PeerStep> world = Characters();
//     world.push_back(Bar(PLAYER, {5, 0, 7}));
//     ASSERT_TRUE(m_world.Start({{world, {}}}));
//     FrameId bar = OpenBar(SKILL_SLOT_STYLE_ACTIVE_BAR);
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Ui/Game/Hud/GmSkBar.h"
#include "Ui/Game/Templates/TemplatesWorld.h"

class WindowBench : public TemplatesWorld {
protected:
    WindowBench() {
        s_bench = this;
        UsePrefs();
    }
    ~WindowBench() override { s_bench = nullptr; }

    // The agent's whole bar (copies 0 unless given), replacing what the client had.
    static PeerStep Bar(AgentId agent, std::vector<uint32_t> skills, std::vector<uint32_t> copies = {}) {
        std::vector<PeerValue> values = {PeerWord(agent)};
        copies.resize(skills.size());
        AddArray(&values, skills);
        AddArray(&values, copies);
        values.push_back(PeerWord(1));
        return PeerSend(217, values);
    }
    static PeerStep HotKey(AgentId agent, unsigned hotKey, SkillId skill, uint32_t copy = 0) {
        return PeerSend(216, PeerWords({agent, hotKey, skill, copy}));
    }
    // A message of one bit per skill.
    static PeerStep SkillBits(uint32_t msgId, std::vector<SkillId> skills) {
        std::vector<uint32_t> bits;
        for (SkillId skill : skills) {
            bits.resize(std::max<size_t>(bits.size(), skill / 32 + 1));
            bits[skill / 32] |= 1u << (skill % 32);
        }
        std::vector<PeerValue> values;
        AddArray(&values, bits);
        return PeerSend(msgId, values);
    }
    // The player's owned skills, and how many copies of one it owns.
    static PeerStep Owned(std::vector<SkillId> skills) { return SkillBits(218, std::move(skills)); }
    static PeerStep Copies(SkillId skill, uint32_t copies) { return PeerSend(220, PeerWords({skill, copies})); }
    // The recharge of a (skill, copy) on the agent's bar: seconds left of the total.
    static PeerStep Recharge(AgentId agent, SkillId skill, uint32_t copy, uint32_t total, float remaining) {
        uint32_t bits;
        memcpy(&bits, &remaining, 4);
        return PeerSend(231, PeerWords({agent, skill, copy, total, bits}));
    }

    void MapKind(unsigned kind) {
        Inside([&] { MissionCliContextGet()->mapKind = kind; });
    }

    // A skill bar as its owner makes it, at a rectangle of the screen, set to show the agent's skills.
    FrameId OpenBar(unsigned style, AgentId agent = PLAYER, Vec2 position = {100, 20}, Vec2 size = {400, 50}) {
        FrameId bar = 0;
        Inside([&] {
            bar = FrameCreate(m_owner, style, 0x70, GmSkBarProc, 0, nullptr);
            FrameSetRect(bar, position, size);
            FrameSendMsg(bar, SKILL_BAR_MSG_SET_AGENT, (void*)(uintptr_t)agent, nullptr);
        });
        Step();
        return bar;
    }

    // What the frame is sent of the messages, each as "<message> <what the reader makes of the data>".
    using Reader = std::function<std::string(const void* data)>;
    void Hear(FrameId frame, std::map<unsigned, Reader> readers) {
        m_readers[frame] = std::move(readers);
        Inside([&] { FrameAddClass(frame, HearProc, 0); });
    }
    std::vector<std::string> Heard() { return std::exchange(m_heard, {}); }
    static std::string Word(const void* data) { return std::to_string((uintptr_t)data); }

private:
    static unsigned HearProc(const FrameMsgHdr* hdr, void* data, void* result) {
        WindowBench* bench = s_bench;
        if (bench && hdr->frameId) {
            auto frame = bench->m_readers.find(hdr->frameId);
            if (frame != bench->m_readers.end()) {
                auto reader = frame->second.find(hdr->msgId);
                if (reader != frame->second.end())
                    bench->m_heard.push_back(std::to_string(hdr->msgId) + " " + reader->second(data));
            }
        }
        return FrameDefProc(hdr, data, result);
    }

    std::map<FrameId, std::map<unsigned, Reader>> m_readers;
    std::vector<std::string> m_heard;
    static inline WindowBench* s_bench;
};
