// The creation context: every choice of the character being made (one appearance word per chapter, sex and
// profession, the chapter, sex, profession and the dye colour per slot), the throttled profession and dye requests
// that make the server dress the creation agent, and the private broadcasts by which the pages learn of changes.
// The creation frame owns it and hands it to every page as their create parameter. UI thread only.
#pragma once
#include <cstdint>

#include "Const/ConstChar.h"
#include "Engine/Frame/Frame.h"

enum : unsigned {
    CREATE_STATE_CHAPTER = 0,
    CREATE_STATE_PROFESSION = 1,
    CREATE_STATE_SEX = 2,
    CREATE_STATE_APPEARANCE = 3,
    CREATE_STATE_BODY = 4,
    CREATE_STATE_NAME = 5,
    CREATE_STATES = 6, // also "no step yet"
};

// Private broadcasts of creation (FrameBroadcastMsg, no result); the store's share their codes.
enum : unsigned {
    CR_MSG_APPEARANCE_CHANGED = 0x20000000, // data: the appearance kind (3 when the profession changed)
    CR_MSG_SEX_CHANGED = 0x20000001,
    CR_MSG_CHAPTER_CHANGED = 0x20000002, // data: the chosen chapter
    CR_MSG_CAN_CREATE_CHANGED = 0x20000003,
    CR_MSG_SLOT_CHANGED = 0x20000004, // data: the context slot
    CR_MSG_FLAGS_CHANGED = 0x20000005,
    CR_MSG_PROFESSION_CHANGED = 0x20000006,
    CR_MSG_STATE_CHANGED = 0x20000008,
};

enum : uint32_t {
    CR_FLAG_SHOW_HEAD = 0x1, // the head slot's item shows in the body step
    CR_FLAG_PVP = 0x2,
};

constexpr unsigned CREATION_CHAPTERS = 3; // chapters 1 to 3; the chapter index is chapter - 1
constexpr unsigned EQUIPMENT_SLOTS = 9;   // the context's slots
constexpr unsigned CR_NO_PROFESSION = 11; // CHAR_PROFESSIONS: nothing queued
constexpr unsigned CR_PROFESSION_MS = 50; // between profession requests
constexpr unsigned CR_DYE_MS = 500;       // between dye requests

class CrContext {
public:
    explicit CrContext(FrameId pregameFrame);

    uint32_t GetAppearance() const; // the word of the current chapter, sex and profession
    uint32_t GetAppearanceForSex(unsigned sex) const;
    unsigned GetAppearanceValue(unsigned kind) const;
    unsigned GetChapterIndex() const { return m_chapterIndex; }
    unsigned GetChapter() const { return m_chosenChapter; }
    unsigned GetSex() const { return m_sex; }
    unsigned GetProfession() const { return m_profession; }
    unsigned GetState() const { return m_step; }
    FrameId GetPregameFrame() const { return m_pregameFrame; }
    bool IsPvp() const { return (m_flags & CR_FLAG_PVP) != 0; }
    uint32_t TestFlags(uint32_t mask) const { return m_flags & mask; }
    unsigned GetSlotColor(unsigned slot) const;
    bool IsSlotBusy(unsigned slot) const;
    bool IsProfessionAllowed(unsigned profession) const;
    bool CanCreate() const;

    void StartRoleplay();
    void StartPvp();
    void SetState(unsigned step);
    void SetChapter(unsigned chapter);
    void RequestProfession(unsigned profession);
    void OnProfessionChanged(unsigned profession); // the server confirmed it
    void SetSex(unsigned sex);
    void SetAppearanceChoice(unsigned kind, int index);
    void SetNameValid(bool valid);
    void SetSlotColor(unsigned slot, unsigned color);
    void SetFlags(uint32_t mask);
    void ClearFlags(uint32_t mask);
    void OnItemCreated(uint32_t itemId);
    void OnItemChanged(uint32_t itemId);
    void SetCreated();
    void Tick(); // once per rendered frame

private:
    uint32_t& Word() { return m_appearance[m_chapterIndex][m_sex][m_profession]; }
    void Start(bool pvp);
    void SendProfession(unsigned profession);
    void QueueProfession(unsigned profession);
    void RequestSlotColor(unsigned slot);
    void SendSlotColor(unsigned slot);
    void BeginRequest();
    void EndRequest();
    void BroadcastCanCreate(bool before);

    uint32_t m_appearance[CREATION_CHAPTERS][2][CHAR_PROFESSIONS];
    bool m_nameValid = false;
    bool m_created = false;
    bool m_netRequestPending = false;
    uint32_t m_flags = 0;
    unsigned m_chapterIndex = 0;
    FrameId m_pregameFrame;
    unsigned m_sex = 0;
    unsigned m_step = CREATE_STATES;
    uint32_t m_slotItems[EQUIPMENT_SLOTS] = {};
    unsigned m_slotColors[EQUIPMENT_SLOTS] = {};
    uint32_t m_inFlightMask = 0;
    uint32_t m_queuedMask = 0;
    unsigned m_lastDyeTime = 0;
    unsigned m_chosenChapter = 0;
    unsigned m_profession = 1;
    unsigned m_lastProfessionTime = 0;
    unsigned m_queuedProfession = CR_NO_PROFESSION;
};

// The equipment slot of a context slot (ITEM_EQUIP_SLOTS: none), and the item the creation agent shows there.
unsigned CrContextSlotGetEquipSlot(unsigned slot);
uint32_t CrContextSlotGetItem(unsigned slot);

// Appearance choices of a chapter index c (also the word's race), sex and profession: how many a kind offers,
// a choice index as the word's value and back, and the random look a new word starts with (0 when the content
// offers no face, hair style or starting colour).
unsigned CrAppearanceGetChoiceCount(unsigned c, unsigned sex, unsigned profession, unsigned kind);
unsigned CrAppearanceIndexToValue(unsigned kind, int index, unsigned c, unsigned sex, unsigned profession);
unsigned CrAppearanceValueToIndex(unsigned kind, unsigned value, unsigned c, unsigned sex, unsigned profession);
uint32_t CrAppearanceMakeDefault(unsigned c, unsigned profession, unsigned sex);
// A creation dye colour (an item colour) at random.
unsigned CrItemColorGetRandom();
