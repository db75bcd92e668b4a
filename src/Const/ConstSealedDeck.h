// Sealed decks: the skills a player may use on sealed-deck maps, drawn from fixed pools per profession by the
// seeded generator, so that one seed always gives one deck. The deck can be listed whole or a single skill tested
// without storing it.
#pragma once
#include "Const/ConstSkill.h"

template <typename T> class TArray;

constexpr unsigned SEALED_DECK_ALL_PROFESSIONS = 11; // ConstSealedDeckGenerate: every profession
constexpr unsigned SEALED_DECK_STANDARD_SIZE = 20;   // takes each profession's standard counts

// Also called ConstSealedDeckIsMission and ConstSealedDeckIsSpecialMission.
bool ConstSealedDeckIsSealedMap(unsigned missionId);
// Maps on which every skill may be used.
bool ConstSealedDeckIsUnrestrictedMap(unsigned missionId);

// Appends the deck of a profession (SEALED_DECK_ALL_PROFESSIONS: every one; 0: only the common skills) to skills.
// A seed of 0 is no deck and appends nothing.
void ConstSealedDeckGenerate(TArray<SkillId>* skills, unsigned seed, unsigned deckSize, unsigned profession,
                             bool noElites);
// Whether the standard deck of the seed holds the skill among the profession's elite or ordinary skills
// (profession 0: the common skills). Every skill belongs to the deck of seed 0.
bool ConstSealedDeckContains(SkillId skillId, unsigned seed, unsigned profession, bool elite);
