// The player's character commands: each checks the controlled character's state, stops it first where the action
// needs that, and sends one client message. A guard that fails sends nothing.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Char/CharData.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Engine/Map/Map.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"

namespace {

// Records as the definitions of CharMsgTable.cpp lay them out.
struct CharDataMsg {
    // These structs are sent as raw bytes by CharMsgSendRecord, so the order and size of their
    // fields are the record's layout.
    uint32_t msgId;
    uint32_t bytes;
    // Goes out at its full size whatever the length in bytes; the unused tail is zero.
    uint8_t data[CHAR_CLI_PREF_DATA_BYTES];
};
struct CharPositionMsg {
    uint32_t msgId;
    float x;
    float y;
    uint32_t plane;
};

// Null while no character is controlled, so each caller tests it.
CCharacter* Controlled() {
    return CharCliContextGet()->playerControlledChar;
}

// Null means either no controlled character or a dead one; the callers treat both alike and send
// nothing.
CCharacter* Alive() {
    CCharacter* character = Controlled();
    return character && !(character->m_status & CHAR_STATUS_DEAD) ? character : nullptr;
}

bool GameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

// The living controlled character, stopped.
bool AliveStopped() {
    // Although it is used as a condition, this has an effect: the character has stopped by the
    // time it returns true. Call it only when the message is really about to be sent.
    CCharacter* character = Alive();
    if (character) CharStop(character);
    return character;
}

// The living controlled character and where it stands, for a point inside the map.
CCharacter* AliveToward(const float point[2], AgentPoint* at) {
    // The rectangle holds the minimum x and y, then the maximum x and y. The minimum edges count
    // as inside and the maximum edges as outside: with 0, 0, 100, 100 the point (0, 0) passes and
    // (100, 50) does not. NaN fails the comparisons and is refused. When null is returned, at has
    // not been written, so test the result before reading it.
    float rect[4];
    MapGetRect(rect);
    bool inside = point[0] >= rect[0] && point[0] < rect[2] && point[1] >= rect[1] && point[1] < rect[3];
    CCharacter* character = inside ? Alive() : nullptr;
    if (character) AgentGetPosition(at, character->m_agent);
    return character;
}

// A failed move leaves the character stopped, and a position off the map's paths resynchronises the agents.
void MoveFailed(CCharacter* character) {
    // Stopped first, so the position read next is the one where the character came to rest.
    CharStop(character);
    AgentPoint at;
    AgentGetPosition(&at, character->m_agent);
    if (!MapIsOnPath({at.position.x, at.position.y, at.plane, 0})) AgentResyncAll();
}

// By the signs of forward and sideways movement: -, 0, +.
unsigned WalkCode(float forward, float sideways) {
    // Each sign becomes an index: negative 0, zero 1, positive 2. Forward 1 with sideways -1 reads
    // row 2, column 0 and gives 2; backward with sideways 1 reads row 0, column 2 and gives 6.
    // Standing still and going straight forward both give 1.
    static constexpr unsigned kCodes[3][3] = {{5, 4, 6}, {7, 1, 8}, {2, 1, 3}};
    return kCodes[(forward >= 0) + (forward > 0)][(sideways >= 0) + (sideways > 0)];
}

// Quantities go to the server only when one differs from what the item holds.
const uint8_t* ChangedQuantities(unsigned count, const uint32_t* items, const uint8_t* quantities) {
    // The answer is the whole array or nothing. With items holding 5 and 3, asking for 5 and 3
    // gives nullptr, while 5 and 2 gives the array back with both quantities. A count of 0 gives
    // nullptr.
    if (!quantities) return nullptr;
    for (unsigned i = 0; i < count; ++i)
        if (quantities[i] != ItemCliGetQuantity(items[i])) return quantities;
    return nullptr;
}

} // namespace

void CharCliHeroSetAiMode(AgentId agent, uint32_t mode) {
    // The mode is the caller's responsibility: one out of range is a programming error, not
    // something to drop quietly.
    ASSERT(mode < CHAR_AI_MODES);
    CharMsgSendHeroAiMode(agent, mode);
}

void CharCliHeroCommandAgent(AgentId agent, AgentId target) {
    CharMsgSendHeroCommandAgent(agent, target);
}

void CharCliHeroCommand(AgentId agent) {
    CharMsgSendHeroCommand(agent);
}

void CharCliFlagHero(AgentId agent, const AgentPoint& point) {
    // Outside a game map the request is dropped without a word to the caller.
    if (GameMap()) CharMsgSendHeroFlag(agent, point.position.x, point.position.y, point.plane);
}

void CharCliFlagParty(const AgentPoint& point) {
    if (GameMap()) CharMsgSendPartyFlag(point.position.x, point.position.y, point.plane);
}

void CharCliSendCommand32(uint32_t value) {
    CharMsgSendObserverOption(value);
}

void CharCliSendCommand33(AgentId agent, uint32_t value) {
    CharMsgSendAgentBuffChat(agent, value);
}

void CharCliSendCommand34(AgentId agent, SkillId skill) {
    CharMsgSendAgentEffectSkill(agent, skill);
}

void CharCliAgentInteract(uint32_t kind, AgentId agent) {
    CharMsgSendAgentInteract(kind, agent);
}

void CharCliSendCommand36(AgentId agent, SkillId skill) {
    CharMsgSendAgentSkillMonitor(agent, skill);
}

void CharCliSendCommand37(AgentId agent, uint32_t a, uint32_t b) {
    CharMsgSendWeaponSetEquip(agent, a, b);
}

void CharCliSendAction38(AgentId agent, uint32_t value) {
    CCharacter* character = Controlled();
    // Tests for a controlled character and not for a living one, so a dead character gets through
    // here. Both tests come before the stop, so a refused action does not interrupt movement.
    if (!GameMap() || !character) return;
    CharStop(character);
    CharMsgSendActionStopped38(agent, value);
}

void CharCliSendAction40() {
    // The character must live but keeps moving, unlike in the actions guarded by AliveStopped.
    if (Alive()) CharMsgSendActionLiving();
}

void CharCliSendAction41(uint32_t value) {
    // A controlled character is enough; it may be dead.
    if (Controlled()) CharMsgSendBuffChoose(value);
}

void CharCliSendCompassDrawing(uint32_t value, unsigned knotCount, const uint32_t* knots) {
    CharMsgSendCompass(value, knotCount, knots);
}

void CharCliSendGameMapRequest(uint32_t value) {
    // The short form is the same request with the flag set to 1, and the map test is made in the
    // called function.
    CharCliSendGameMapRequestFlag(value, 1);
}

void CharCliSendGameMapRequestFlag(uint32_t value, uint32_t flag) {
    if (GameMap()) CharMsgSendItemRequest(value, flag);
}

void CharCliDropBundle() {
    CCharacter* character = Controlled();
    // The null test has to come first, as the bundle lookup needs the character's agent.
    if (character && CharCliAgentGetBundleItem(character->m_agent)) CharMsgSendBundleDrop();
}

void CharCliSendCommand47(uint32_t value) {
    CharMsgSendGoldAmount(value);
}

void CharCliSendCommand48(uint32_t value) {
    CharMsgSendItemUse(value);
}

void CharCliSendCommand49(AgentId agent, uint32_t value) {
    CharMsgSendItemUseOnAgent(agent, value);
}

void CharCliSendCommand50(uint32_t value) {
    CharMsgSendWeaponSetActive(value);
}

void CharCliSendAction51(AgentId agent) {
    // The stop happens inside the condition, before the message goes out.
    if (AliveStopped()) CharMsgSendActionLivingStopped(agent);
}

void CharCliSendDialogSelection(uint32_t selection, uint32_t value, unsigned count, const uint32_t* items) {
    if (Alive()) CharMsgSendGuildServiceBuy(selection, value, count, items);
}

void CharCliSendDialogRequest(uint32_t a, uint32_t b, uint32_t c) {
    if (Alive()) CharMsgSendGuildFaction(a, b, c);
}

void CharCliSendNamedRequest(uint32_t value, const char16_t* text1, const char16_t* text2) {
    if (Alive()) CharMsgSendGuildRegister(value, text1, text2);
}

void CharCliSendAppearanceChoice(uint32_t value, const uint32_t record[CHAR_APPEARANCE_CHOICE_VALUES]) {
    // The message takes the seven values as separate arguments in array order, so the array must
    // hold at least seven.
    if (Alive())
        CharMsgSendGuildTabard(value, record[0], record[1], record[2], record[3], record[4], record[5], record[6]);
}

void CharCliSendAction57(AgentId agent, uint32_t value) {
    if (AliveStopped()) CharMsgSendActionStopped57(agent, value);
}

void CharCliSendDialogAnswer(uint32_t answer) {
    if (Alive()) CharMsgSendNpcAnswer(answer);
}

void CharCliSendSkillPlaceAnswer(uint32_t slot) {
    if (Alive()) CharMsgSendSkillPlacement(slot);
}

// Moves the character locally at once and then, if send is set, tells the server the same step.
// With start (100, 200), direction (0, 1) and scale 50 the offset is (0, 50) and the local target
// (100, 250).
void CharCliWalkDirection(const float direction[2], float scale, float forward, float sideways, bool send) {
    CCharacter* character = Alive();
    if (!character) return;
    AgentPoint at;
    AgentGetPosition(&at, character->m_agent);
    const float start[2] = {at.position.x, at.position.y};
    const float offset[2] = {direction[0] * scale, direction[1] * scale};
    const float target[2] = {start[0] + offset[0], start[1] + offset[1]};
    unsigned code = WalkCode(forward, sideways);
    // A step that fails locally is handled by MoveFailed but does not hold back the message below.
    if (!CharWalk(character, at.plane, start, target, direction, code)) MoveFailed(character);
    // Sends the start as read before the step and the offset, not the target; the receiver has to
    // add the two.
    if (send) CharMsgSendWalkDirection(start[0], start[1], at.plane, offset[0], offset[1], code);
}

// A point outside the map's rectangle, or no living character, ends the command before anything
// moves.
void CharCliWalkToPoint(const float point[2]) {
    AgentPoint at;
    CCharacter* character = AliveToward(point, &at);
    if (!character) return;
    // The plane used is the one the character stands on, since the point brings none. As with
    // walking in a direction, the message follows even when the local move fails.
    if (!CharMoveToPoint(character, point, at.plane)) MoveFailed(character);
    CharMsgSendWalkToPoint(point[0], point[1], at.plane);
}

void CharCliSendAction63(AgentId agent, uint32_t value) {
    if (AliveStopped()) CharMsgSendActionStopped63(agent, value);
}

void CharCliSetRotation(float rotation) {
    // Checked before the character is looked up, so a bad value is caught even when nobody is
    // controlled. NaN fails as well.
    ASSERT((rotation >= -1.0f) && (rotation <= 1.0f));
    if (CCharacter* character = Alive()) CharSetRotation(character, rotation);
}

void CharCliSetDirection(const float point[2]) {
    if (CCharacter* character = Alive()) CharSetDirection(character, point[0], point[1]);
}

void CharCliSetFaceWalk(bool flag) {
    // Applies to a dead character too, unlike rotation and direction.
    if (CCharacter* character = Controlled()) CharSetFaceWalk(character, flag);
}

void CharCliSendCommand65(AgentId agent, uint32_t value) {
    CharMsgSendSecondaryProfession(agent, value);
}

void CharCliSendCommand66(AgentId agent) {
    CharMsgSendObserveAgent(agent);
}

void CharCliSendCommand67(uint32_t value) {
    CharMsgSendObserverMapChoice(value);
}

void CharCliSendCommand68(uint32_t value) {
    CharMsgSendObservePlayer(value);
}

void CharCliSendCharData(unsigned bytes, const void* data) {
    // The empty initialiser zeroes the data, so the bytes beyond those copied go out as zeros and
    // not as stack contents.
    CharDataMsg message = {69, bytes, {}};
    // Must hold before the copy below, which would otherwise run past the end of the message.
    ASSERT(bytes <= sizeof(message.data));
    // A null pointer is allowed only together with a length of 0.
    ASSERT(data || !bytes);
    if (!Controlled()) return;
    MemCopy(message.data, data, bytes);
    // The full struct is sent each time; the bytes field tells how much of the data counts.
    CharMsgSendRecord(&message, sizeof message);
}

// Sends the position only when it differs enough from the last one sent. Comparing with the last
// sent position, not the last one looked at, lets slow movement add up until it is reported.
void CharCliReportPosition() {
    CCharacter* character = Alive();
    if (!character) return;
    CharCliContext* c = CharCliContextGet();
    AgentPoint at;
    AgentGetPosition(&at, character->m_agent);
    const CharMapPoint& last = c->lastSentPosition;
    // Less than 1 on both axes and the same plane means no message. After (10, 10), the point
    // (10.6, 10.9) is held back, while (11, 10) goes out because a difference of exactly 1 counts.
    // After a reset the stored x and y are infinite, so the difference is infinite and the next
    // report goes out.
    if (std::fabs(at.position.x - last.x) < 1 && std::fabs(at.position.y - last.y) < 1 && at.plane == last.plane)
        return;
    ASSERT_TEXT(character == c->playerControlledChar, "character == context->playerControlledChar");
    // Remembered when the report is made, so a repeated call from the same place returns above.
    c->lastSentPosition = {at.position.x, at.position.y, at.plane, 0};
    // The position was read before this stop, and that reading is what is remembered and sent.
    AgentStop(character->m_agent, 0);
    CharPositionMsg message = {71, at.position.x, at.position.y, at.plane};
    CharMsgSendRecord(&message, sizeof message);
}

void CharCliSendPointRequest(const float point[2]) {
    AgentPoint at;
    // The point's plane is taken from where the character stands.
    if (AliveToward(point, &at)) CharMsgSendMapPoint(point[0], point[1], at.plane);
}

void CharCliSendAction73(AgentId agent) {
    if (AliveStopped()) CharMsgSendTradeAsk(agent);
}

void CharCliSendTransactionRequest(uint32_t service) {
    if (Alive()) CharMsgSendTransactRequest(service);
}

void CharCliSendTransaction(uint32_t service, uint32_t flag, uint32_t gold, unsigned itemCount, const uint32_t* items,
                            uint32_t value, unsigned count, const uint32_t* values) {
    if (Alive()) CharMsgSendTransact(service, flag, gold, itemCount, items, value, count, values);
}

// Picks between two message forms. The plain one serves when neither changed quantities nor
// per-value bytes have to go; the counted one carries either or both.
void CharCliSendTransactionQuote(uint32_t service, uint32_t value, unsigned itemCount, const uint32_t* items,
                                 const uint8_t* quantities, uint32_t value2, unsigned count, const uint32_t* values,
                                 const uint8_t* bytes) {
    if (!Alive()) return;
    // Only the given items' quantities may go: a purchase names how many it receives.
    quantities = ChangedQuantities(itemCount, items, quantities);
    if (!quantities && !bytes) return CharMsgSendTransactQuote(service, value, itemCount, items, value2, count, values);
    // An absent array goes as null with count 0. For two items whose quantities match what they
    // hold, but with bytes given, the quantity count is 0 and the byte count is that of the
    // values.
    CharMsgSendTransactQuoteCounted(service, value, itemCount, items, quantities ? itemCount : 0, quantities, value2,
                                    count, values, bytes ? count : 0, bytes);
}

void CharCliSendTransactionText(uint32_t service, const char16_t* text) {
    if (Alive()) CharMsgSendTransactText(service, text);
}

void CharCliSendCommand79(uint32_t a, uint32_t b, uint32_t c) {
    CharMsgSendEquipToBag(a, b, c);
}

void CharCliSendCommand80(AgentId agent, uint32_t a, uint32_t b, uint32_t c) {
    CharMsgSendAgentEquipToBag(agent, a, b, c);
}

void CharCliSendAction81(AgentId agent, uint32_t value) {
    if (AliveStopped()) CharMsgSendActionStopped81(agent, value);
}

void CharCliSendAction82(AgentId agent, uint32_t value) {
    if (AliveStopped()) CharMsgSendItemUseOnHighlight(agent, value);
}

void CharCliSendDialogAnswer2(uint32_t answer) {
    if (Alive()) CharMsgSendNpcAnswerOther(answer);
}

void CharCliSendCommand85(uint32_t value) {
    CharMsgSendAppearance(value);
}

void CharCliSendCommand87(uint32_t a, uint32_t b) {
    CharMsgSendEquipDisplay(a, b);
}

void CharCliSendCommand88(uint32_t value) {
    CharMsgSendTitleChoose(value);
}

void CharCliSendCommand89() {
    CharMsgSendTitleClear();
}

void CharCliSendCommand90() {
    CharMsgSendSkillCaptureDismiss();
}

void CharCliSendCommand91(SkillId skill) {
    CharMsgSendSkillCapture(skill);
}

void CharCliSendCommand96(uint32_t a, uint32_t b) {
    CharMsgSendCharCreateChoice(a, b);
}

void CharCliSendVote(const char16_t* text, uint32_t vote) {
    // A vote out of range stops here and is not passed on to the server.
    ASSERT(vote < CHAR_VOTES);
    CharMsgSendVote(text, vote);
}

void CharCliSendCommand193(AgentId displayed, AgentId secondary) {
    CharMsgSendTarget(displayed, secondary);
}

uint32_t CharCliGetSkillPrice(unsigned index) {
    return CharSkillPrice(index);
}
