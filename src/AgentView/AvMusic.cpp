// Combat music: once a second the hostile characters near the camera are weighed against the player's side; with
// the party's alert and the time since the last combat action that starts and ends the sound system's combat state.
// Characters that start fighting near the viewer leave short-lived cues for the music scripts.
#include "AgentView/AvChar.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"
#include "Const/ConstStore.h"

namespace IAgentView {

constexpr uint32_t MUSIC_KEY_COMBAT = 0x8F249BB0;
constexpr uint32_t MUSIC_KEY_CHAMPION = 0xCCBDD8BD;
constexpr uint32_t MUSIC_KEY_HEAVY = 0x44F40CE5;
constexpr uint32_t MUSIC_STATE_NONE = 0;
constexpr uint32_t MUSIC_STATE_COMBAT = 2;
constexpr uint32_t MUSIC_PARTY_MASK = 0x1F981;
constexpr uint32_t MUSIC_THREAT_MASK = 0x1F808;
constexpr float MUSIC_SAMPLE_SECONDS = 1;
constexpr float MUSIC_THREAT_RANGE_SQ = 2400.0f * 2400.0f;
constexpr float MUSIC_THREAT_FULL_SQ = 1200.0f * 1200.0f; // farther counts a third
constexpr float MUSIC_COMBAT_HOLD = 30;
constexpr float MUSIC_QUIET_HOLD = 5;
constexpr float MUSIC_START_INTENSITY = 0.5f;
constexpr float MUSIC_QUIET_INTENSITY = 0.1f;
constexpr float MUSIC_SCRIPT_END_INTENSITY = 0.2f;
constexpr float MUSIC_HEAVY_INTENSITY = 1.5f;
constexpr float MUSIC_CUE_RANGE_SQ = 1800.0f * 1800.0f;
constexpr float MUSIC_CUE_SECONDS = 12;
constexpr unsigned MUSIC_PIECES = 23;
constexpr unsigned MUSIC_AGENT_RESERVE = 64;
constexpr unsigned MUSIC_CUE_SLOTS = 32;
constexpr unsigned MUSIC_CUE_LASTING = 2; // categories 0 and 1 alone do not start the clearing

struct CueCategory {
    uint32_t sequence;
    unsigned category;
};
// Two sequences share category 2, so their cues compete for the same places in AvMusicCueAdd.
constexpr CueCategory kCueCategories[] = {
    {0x363540B9, 0}, {0x303BDCAA, 1}, {0x31939CBB, 2}, {0x43394F1D, 2},
    {0x36B83630, 3}, {0x31D95054, 4}, {0xBD7C136B, 5}, {0x9D210D0E, 6},
};

static Music& Mu() {
    return s_av->music;
}

// The combat state that AvMusicUpdate sets is 2 and so is not among these: while it plays, new
// cues are dropped.
static bool CuesRecorded(uint32_t state) {
    return state == 1 || state == 3;
}

// Undoes all that AvMusicCueAdd did: the agent's index entry, the category's list and its count.
// The cue leaves its category before it joins the free list, and its category field must still be
// the one it was filed under.
static void RemoveCue(MusicCue* cue) {
    Music& mu = Mu();
    mu.byAgent.Remove(cue);
    mu.categories[cue->category].Unlink(cue);
    --mu.categoryCounts[cue->category];
    mu.free.Link(cue, LIST_LINK_BEFORE, nullptr);
}

static void RemoveAllCues() {
    for (TList<MusicCue>& category : Mu().categories)
        while (MusicCue* cue = category.Head())
            RemoveCue(cue);
}

// The music scripts end the combat state once the fight has died down.
static void AvMusicOnScriptKey(void*) {
    Music& mu = Mu();
    // Looser than the end in AvMusicUpdate: an intensity of 0.2 is enough here, without any timer
    // or alert test.
    if (!mu.combat || SndGetMusicState() != MUSIC_STATE_COMBAT || mu.intensity > MUSIC_SCRIPT_END_INTENSITY) return;
    // Cleared together with the state: left set, the next update would find combat with no music
    // state and start the music again.
    mu.combat = false;
    SndSetMusicState(MUSIC_STATE_NONE, 0);
}

// Null for a view that stands in for a character (the clients' tests): it shows no level.
static const CCharView* SampledChar(AgentId agent) {
    const CAgentView* charAgent = ManagerFindChar(agent);
    ASSERT(charAgent);
    return CharViewFind(agent);
}

// Threat over party strength; distances compare squared, so the ranges' edges hold exactly.
static float SampleIntensity(bool* champion) {
    Music& mu = Mu();
    mu.agents.Trunc(0);
    ManagerEnumViews(MUSIC_PARTY_MASK, &mu.agents);
    uint32_t party = 0;
    for (unsigned i = 0; i < mu.agents.Count(); ++i) {
        const CCharView* view = SampledChar(mu.agents[i]);
        if (view && (view->m_charFlags & CHAR_VIEW_PARTY)) party += view->m_dataVisible.level;
    }
    // Keeps the division below defined when no party member was sampled.
    if (party < 2) party = 1;

    mu.agents.Trunc(0);
    ManagerEnumViews(MUSIC_THREAT_MASK, &mu.agents);
    const Vec3& eye = s_av->manager.eye;
    uint32_t threat = 0;
    for (unsigned i = 0; i < mu.agents.Count(); ++i) {
        const CCharView* view = SampledChar(mu.agents[i]);
        if (!view) continue;
        const float dSq = DistanceSq(eye, view->m_position);
        // The negated test leaves out an agent at exactly 2400 units, and also one whose distance
        // is not a number.
        if (!(dSq < MUSIC_THREAT_RANGE_SQ)) continue;
        uint32_t weight = view->m_dataVisible.level;
        if (view->m_charFlags & CHAR_VIEW_GLOW) {
            weight *= 4;
            *champion = true;
        }
        // Integer division, after the glow factor: a glowing level 20 far away counts 80 / 3 = 26.
        // With a party total of 40, a plain level 20 at 1000 units and another at 1500 give 20 + 6
        // = 26, so an intensity of 0.65, enough to start combat.
        if (dSq > MUSIC_THREAT_FULL_SQ) weight /= 3;
        threat += weight;
    }
    mu.agents.Trunc(0);
    return (float)threat / (float)party;
}

void AvMusicCueInit() {
    Music& mu = Mu();
    mu.sampleTimer = 0;
    mu.intensity = 0;
    mu.combat = false;
    // Starts as if the last combat action were long past, so combat cannot begin before
    // AvMusicResetTimer is called.
    mu.combatTimer = MUSIC_COMBAT_HOLD;
    mu.clock = 0;
    mu.byAgent.SetSlotCount(MUSIC_CUE_SLOTS);
    for (MusicCue& cue : mu.cues)
        mu.free.Link(&cue, LIST_LINK_BEFORE, nullptr);
    mu.agents.SetCount(mu.agents.Count() + MUSIC_AGENT_RESERVE, mu.agents.Count());
    SndRegisterScriptCallback(AvMusicOnScriptKey, MUSIC_CALLBACK_KEY, nullptr);
}

void AvMusicCueShutdown() {
    Music& mu = Mu();
    // Unregistered first, so that no script key arrives during the teardown. The cues go next,
    // while the agent index that RemoveCue needs still exists, and they all end in the free list,
    // which is unlinked last.
    SndUnregisterScriptCallback(MUSIC_CALLBACK_KEY);
    mu.agents.Free();
    RemoveAllCues();
    mu.byAgent.Destroy();
    mu.free.UnlinkAll();
}

void AvMusicUpdate(float elapsed) {
    Music& mu = Mu();
    mu.sampleTimer += elapsed;
    bool champion = false;
    // The sample timer keeps running without a map, so after a second or more there the first
    // frame on a map takes a sample at once.
    if (AvMapGetKind() == 0) {
        mu.intensity = 0;
    } else if (mu.sampleTimer >= MUSIC_SAMPLE_SECONDS) {
        mu.sampleTimer = 0;
        mu.intensity = SampleIntensity(&champion);
    }

    mu.combatTimer += elapsed;
    const bool alert = ManagerRefAlertActive();
    if (mu.combat) {
        // Without an alert combat lasts until 30 seconds after the last combat action; a quiet
        // scene ends it after 5 even during an alert. Starting takes an intensity of 0.5 and
        // ending by quiet 0.1, so a fight that hovers between the two does not toggle the music.
        if ((!alert && mu.combatTimer >= MUSIC_COMBAT_HOLD) ||
            (mu.intensity <= MUSIC_QUIET_INTENSITY && mu.combatTimer >= MUSIC_QUIET_HOLD))
            mu.combat = false;
    } else if (alert && mu.combatTimer < MUSIC_COMBAT_HOLD && mu.intensity >= MUSIC_START_INTENSITY) {
        mu.combat = true;
    }

    // Only the none and combat states are replaced here, so a state that AvMusicPlay chose
    // otherwise is left to play. The parameters are written before each change of state, so that
    // they are in place when it happens.
    const uint32_t state = SndGetMusicState();
    if (mu.combat && state == MUSIC_STATE_NONE) {
        SndSetParam(MUSIC_KEY_CHAMPION, 0);
        SndSetParam(MUSIC_KEY_HEAVY, 0);
        SndSetMusicState(MUSIC_STATE_COMBAT, 0);
    } else if (!mu.combat && state == MUSIC_STATE_COMBAT) {
        SndSetParam(MUSIC_KEY_CHAMPION, champion);
        SndSetParam(MUSIC_KEY_HEAVY, mu.intensity >= MUSIC_HEAVY_INTENSITY);
        SndSetMusicState(MUSIC_STATE_NONE, 0);
    }
    SndSetParam(MUSIC_KEY_COMBAT, mu.combat);

    // The state is read again because the lines above may just have changed it. One cue in
    // category 2 or higher clears every category, the lasting ones too; cues in 0 and 1 alone
    // stay.
    if (!CuesRecorded(SndGetMusicState())) {
        for (unsigned category = MUSIC_CUE_LASTING; category < MUSIC_CUE_CATEGORIES; ++category) {
            if (!mu.categories[category].Head()) continue;
            RemoveAllCues();
            break;
        }
        return;
    }
    // The clock stands still outside the recording states, so cues that survive there keep the
    // time they had left.
    mu.clock += elapsed;
    for (TList<MusicCue>& category : mu.categories)
        while (MusicCue* cue = category.Head()) {
            // Every cue gets the same lifetime and joins the end of its list, so each list is in
            // order of expiry and the first live cue ends the search.
            if (cue->expiry > mu.clock) break;
            RemoveCue(cue);
        }
}

// A full category gives up its oldest, so a record is always free: 28 in use means every category holds 4.
void AvMusicCueAdd(AgentId agent, const Vec3& position, uint32_t sequence) {
    if (!CuesRecorded(SndGetMusicState())) return;
    const CueCategory* found = nullptr;
    for (const CueCategory& entry : kCueCategories)
        if (entry.sequence == sequence) found = &entry;
    if (!found || DistanceSq(s_av->manager.eye, position) > MUSIC_CUE_RANGE_SQ) return;
    Music& mu = Mu();
    const unsigned category = found->category;
    if (mu.categoryCounts[category] >= MUSIC_CUES_PER_CATEGORY) RemoveCue(mu.categories[category].Head());
    // Looked up only after the eviction above, which may already have removed this agent's own
    // cue. An agent thus has one cue at most.
    if (MusicCue* old = mu.byAgent.Find(agent)) RemoveCue(old);
    MusicCue* cue = mu.free.Head();
    ASSERT(cue);
    mu.free.Unlink(cue);
    cue->agent = agent;
    cue->category = category;
    cue->expiry = mu.clock + MUSIC_CUE_SECONDS;
    mu.categories[category].Link(cue, LIST_LINK_BEFORE, nullptr);
    ++mu.categoryCounts[category];
    mu.byAgent.Add(cue, HashDword(&agent));
}

void AvMusicCueRemove(AgentId agent) {
    if (MusicCue* cue = Mu().byAgent.Find(agent)) RemoveCue(cue);
}

void AvMusicPlay(unsigned index) {
    if (index >= MUSIC_PIECES) return;
    uint32_t state, piece;
    ConstGetValuePair(index, &state, &piece);
    SndSetMusicState(state, piece);
}

void AvMusicResetTimer() {
    // Opens the 30 second window in which AvMusicUpdate may start combat.
    Mu().combatTimer = 0;
}

} // namespace IAgentView
