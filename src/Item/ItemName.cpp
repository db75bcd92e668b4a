/*
 * Composes an item's coded name and description from a base name, item flags and a list of 32-bit
 * code words. ItemNameCompose resets the ItemName, writes the header rows, finds the attribute
 * requirement, lets CComposer walk the words and then adds the trailer rows. A row waits in the
 * ItemName with its conditions until Flush appends it to one of three line buffers. The walk also
 * collects prefix, suffix and colour, so the names are built only afterwards. The returned texts
 * live in the ItemName's buffers and last until the next composition.
 */
#include "Item/ItemName.h"

#include <array>

#include "Base/Rtl/Log.h"
#include "Const/ConstChar.h"
#include "Const/ConstItem.h"
#include "Const/ConstSkill.h"
#include "Item/Cli/ItemCli.h"

namespace {

// Doubles as the marker for no text: it is compared against, and not only shown.
constexpr TextStringId TEXT_NONE = 100298;
constexpr TextStringId TEXT_JOIN = 2;  // between lines and items of a list
constexpr TextStringId TEXT_WRAP = 8;  // a coded text shown as it is
constexpr uint32_t TYPE_NAMELESS = 17; // no lines from its code
// Tells the word after a name part which part it belongs to, so that word can replace the part
// with a more exact text.
constexpr unsigned NO_PART = 0, PART_COLOUR = 1, PART_PREFIX = 2, PART_SUFFIX = 4;

// Composition flags.
constexpr uint32_t NAME_COLOUR_RESOLVED = 0x1;
// Set when a damage type has supplied the prefix, and used up by the next damage row that names
// its type.
constexpr uint32_t NAME_DAMAGE_PREFIX = 0x2;
constexpr uint32_t NAME_COLOURS = 0x4;
constexpr uint32_t NAME_ALWAYS_COUNT = 0x8;
// The three SEEN flags make the first colour, prefix and suffix word win; later ones of the same
// sort do not change the name.
constexpr uint32_t NAME_COLOUR_SEEN = 0x10;
constexpr uint32_t NAME_PREFIX_SEEN = 0x20;
constexpr uint32_t NAME_SUFFIX_SEEN = 0x40;
constexpr uint32_t NAME_SKIP_CODE = 0x80;
constexpr uint32_t NAME_LIST_PRICE = 0x100;
constexpr uint32_t NAME_CONDITION_VARIANT = 0x200;
// Marks the collected conditions as holding a requirement. Flush clears it together with the
// conditions, so code that writes several rows has to set it again for each.
constexpr uint32_t NAME_REQUIREMENT = 0x400;
constexpr uint32_t NAME_USAGE = 0x800;
constexpr uint32_t NAME_NO_PARTS = 0x1000;
constexpr uint32_t NAME_SUFFIX_COLOUR = 0x2000;

// Indexed by a row's colour, 0 to 8. Entry 2 is a placeholder, because Flush turns colour 2 into 3
// to 7 from the item flags before it looks here.
constexpr TextStringId kColourText[] = {2366, 2363, TEXT_NONE, 2364, 2370, 2368, 2371, 65820, 71727};
constexpr TextStringId kRankText[] = {2394, 2395, 2396};

// Requirement attributes 45-50 stand for groups of attributes.
constexpr unsigned ATTRIB_GROUP_FIRST = 45;
// Rows with fewer than five members end in a zero, which DamageRows stops at. There must be a row
// for each attribute from 45 up to CHAR_ATTRIBS.
constexpr TextStringId kAttribGroup[6][5] = {
    {2104, 2078, 2092, 2098, 2146}, {2078, 2080, 2082, 2084}, {2092, 2086, 2090, 2088},
    {2098, 2094, 2096, 2100, 2102}, {2104, 2106, 2110, 2108}, {2144, 2148, 2150, 2146},
};

// The stat rows 514-650: most write one condition and one line from a template; the rest are handled by id.
constexpr unsigned STAT_FIRST = 514, STAT_LAST = 650, STAT_ROWS = STAT_LAST - STAT_FIRST + 1;
// STAT_OPEN has to stay the zero value: rows that MakeStatTable does not mention are zero-filled,
// and so they are logged instead of printing text 0.
enum StatKind : uint8_t {
    STAT_OPEN,    // the row's template is not known: nothing
    STAT_NONE,    // read elsewhere or remembered: nothing
    STAT_LINE,    // a condition (optional) and a line
    STAT_SIGNED,  // a line of a signed number: the template for positive numbers, six below for negative ones
    STAT_SPECIAL, // handled by id
};
// Says which bits of the word give the number. SRC_100_MINUS_ARG turns an argument of 80 into 20.
enum StatSource : uint8_t { SRC_LOW, SRC_ARG, SRC_VALUE, SRC_100_MINUS_ARG };
// COND_DAMAGE and COND_KIND fill the condition from the word's argument, while COND_LABELLED uses
// the fixed label in the row.
enum StatCondition : uint8_t { COND_NONE, COND_PLAIN, COND_DAMAGE, COND_KIND, COND_LABELLED };

// The line field picks one of the three line buffers and colour is an index into kColourText.
struct StatRow {
    StatKind kind;
    StatSource source;
    uint8_t line;
    uint8_t colour;
    StatCondition conditionKind;
    TextStringId condition;
    TextStringId conditionLabel;
    TextStringId text;
    TextStringId label; // 0: the template takes only the number
};

struct StatTable {
    std::array<StatRow, STAT_ROWS> rows{};

    constexpr StatRow& At(unsigned id) { return rows[id - STAT_FIRST]; }
    constexpr void Line(unsigned id, TextStringId text, TextStringId label, StatSource source, uint8_t line = 1,
                        uint8_t colour = 2) {
        At(id) = {STAT_LINE, source, line, colour, COND_NONE, 0, 0, text, label};
    }
    constexpr void CondLine(unsigned id, StatCondition kind, TextStringId condition, TextStringId conditionLabel,
                            TextStringId text, TextStringId label, StatSource source) {
        At(id) = {STAT_LINE, source, 1, 2, kind, condition, conditionLabel, text, label};
    }
    // The default template 2436 pairs with 2430 for negative numbers. Any other text given here
    // needs its negative form six ids lower as well.
    constexpr void Signed(unsigned id, TextStringId label, StatSource source, uint8_t line = 1, uint8_t colour = 2,
                          TextStringId text = 2436) {
        At(id) = {STAT_SIGNED, source, line, colour, COND_NONE, 0, 0, text, label};
    }
    constexpr void Kind(StatKind kind, std::initializer_list<unsigned> ids) {
        for (unsigned id : ids)
            At(id).kind = kind;
    }
};

// Evaluated at compile time, so an id outside 514 to 650 breaks the build instead of writing past
// the array. A later call for the same id replaces the whole row.
constexpr StatTable MakeStatTable() {
    StatTable t;
    t.Kind(STAT_NONE,
           {576, 586, 588, 590, 591, 592, 597, 598, 599, 604, 605, 612, 614, 616, 617, 618, 630, 633, 647, 648});
    t.Kind(STAT_SPECIAL,
           {542, 543, 546, 548, 556, 572, 573, 578, 579, 584, 585, 587, 589, 595, 600, 601, 603, 606, 609,
            611, 615, 620, 621, 622, 623, 624, 626, 627, 629, 631, 632, 634, 636, 638, 644, 645, 646, 650});
    t.CondLine(514, COND_PLAIN, 2485, 0, 2430, 2372, SRC_LOW);
    t.Line(515, 2431, 2374, SRC_100_MINUS_ARG);
    t.Line(516, 2431, 2375, SRC_100_MINUS_ARG);
    const TextStringId conditions519[] = {2439, 2487, 2488, 2490};
    for (unsigned i = 0; i < 4; ++i)
        t.CondLine(519 + i, COND_PLAIN, conditions519[i], i ? 0 : 2376, 2430, 56143, SRC_LOW);
    // CondLine has just made row 519 a plain condition, but its template takes label 2376, so the
    // kind is corrected afterwards.
    t.At(519).conditionKind = COND_LABELLED;
    const TextStringId labels523[] = {2383, 2385, 2386, 2387};
    for (unsigned i = 0; i < 4; ++i)
        t.Line(523 + i, 2430, labels523[i], SRC_LOW);
    t.Signed(527, 2372, SRC_ARG);
    t.CondLine(529, COND_DAMAGE, 2476, 0, 2436, 2372, SRC_LOW);
    t.CondLine(530, COND_PLAIN, 2477, 0, 2436, 2372, SRC_LOW);
    t.CondLine(531, COND_KIND, 2479, 0, 2436, 2372, SRC_LOW);
    t.CondLine(532, COND_PLAIN, 2480, 0, 2436, 2372, SRC_LOW);
    t.CondLine(533, COND_PLAIN, 2484, 0, 2436, 2372, SRC_LOW);
    t.CondLine(534, COND_PLAIN, 2485, 0, 2436, 2372, SRC_LOW);
    t.CondLine(535, COND_PLAIN, 2487, 0, 2436, 2372, SRC_LOW);
    t.CondLine(536, COND_LABELLED, 2492, 2386, 2436, 2372, SRC_LOW);
    t.CondLine(537, COND_LABELLED, 2491, 2386, 2436, 2372, SRC_LOW);
    t.CondLine(538, COND_PLAIN, 2488, 0, 2436, 2372, SRC_LOW);
    const TextStringId conditions549[] = {2478, 2487, 2492, 2491, 2488, 2490};
    for (unsigned i = 0; i < 6; ++i)
        t.CondLine(549 + i, COND_PLAIN, conditions549[i], 0, 2437, 2380, SRC_LOW);
    t.Signed(558, 2072, SRC_ARG);
    const TextStringId conditions559[] = {2487, 2492, 2491, 2488};
    for (unsigned i = 0; i < 4; ++i)
        t.CondLine(559 + i, COND_PLAIN, conditions559[i], 0, 2436, 2383, SRC_LOW);
    t.Signed(563, 2069, SRC_ARG);
    t.Signed(565, 2070, SRC_ARG);
    const TextStringId conditions566[] = {2492, 2491, 2490};
    for (unsigned i = 0; i < 3; ++i)
        t.CondLine(566 + i, COND_PLAIN, conditions566[i], 0, 2436, 2386, SRC_LOW);
    t.Line(580, 2464, 0, SRC_ARG, 0, 1);
    t.Line(581, 2438, 2377, SRC_VALUE, 1, 0);
    t.Line(593, 2438, 2384, SRC_LOW);
    t.Line(594, 2438, 2388, SRC_ARG);
    t.Line(596, 2439, 2391, SRC_LOW);
    t.Line(607, 2470, 0, SRC_ARG);
    t.Line(608, 2469, 0, SRC_ARG);
    t.Line(610, 2505, 0, SRC_ARG, 1, 1);
    t.Signed(613, 2071, SRC_ARG);
    t.Signed(619, 56143, SRC_ARG);
    t.Line(639, 2430, 56143, SRC_ARG);
    t.Signed(649, 2069, SRC_VALUE);
    return t;
}

constexpr StatTable kStats = MakeStatTable();

// The id is in bits 20 to 29. In 0x20800A05 the id is 520, the argument 10, the low byte 5 and the
// value 2565. Above and below the id lie the two top bits and marks 18 and 19, which the walk
// reads.
unsigned WordId(uint32_t word) {
    return word >> 20 & 0x3FF;
}
// Ten bits, 8 to 17, so the sign bit is also the argument's highest bit.
unsigned WordArg(uint32_t word) {
    return word >> 8 & 0x3FF;
}
unsigned WordLow(uint32_t word) {
    return word & 0xFF;
}
// Bits 0 to 17, the same bits that the argument and low byte are cut from. A word is read one way
// or the other, depending on its id.
unsigned WordValue(uint32_t word) {
    return word & 0x3FFFF;
}
// Bit 17 is the sign of both the argument and the value.
int WordSignedArg(uint32_t word) {
    // With the sign bit set the argument is at least 0x200, and taking off 0x400 makes it
    // negative: 0x3FD becomes -3.
    int arg = (int)WordArg(word);
    return word >> 17 & 1 ? arg - 0x400 : arg;
}
int WordSignedValue(uint32_t word) {
    int value = (int)WordValue(word);
    return word >> 17 & 1 ? value - 0x40000 : value;
}

const CodedString* Id(TextStringId id) {
    return TextEncodeId(id);
}

// A type out of range gives text 3 and no log entry, unlike the checks that go through Refuse.
TextStringId DamageText(unsigned damage) {
    return damage < CHAR_DAMAGE_TYPES ? ConstCharGetDamageText2(damage) : 3;
}

class CComposer {
public:
    CComposer(ItemName* n, const uint32_t* code, unsigned codeCount) : n(n), m_code(code), m_count(codeCount) {}

    void Refuse(const char* what, uint32_t word) {
        // Without a gate each refusal is logged. A gate that returns false suppresses the message,
        // but the caller drops the word all the same.
        if (n->errorGate && !n->errorGate()) return;
        LogMsgA(LOG_TYPE_ERROR, "ItemName: %s out of range in code word 0x%08X", what, word);
    }

    // Words come in groups that end with a word whose bit 19 is set; the last group may lack the
    // mark. With marks on words 1 and 2 of four, the groups are 0-1, 2 and 3. The flush after each
    // group keeps its row apart from conditions in the next.
    void Walk() {
        unsigned i = 0;
        while (i < m_count) {
            unsigned end = i;
            while (end < m_count && !(m_code[end] >> 19 & 1))
                ++end;
            if (end < m_count) ++end;
            for (; i < end; ++i)
                Word(i);
            Flush();
        }
    }

    void SetLine(unsigned line, unsigned colour, const CodedString* text) {
        // Writes out the waiting row, with the conditions collected so far, before its place is
        // taken.
        if (n->lineText) Flush();
        n->line = line;
        n->colour = colour;
        n->lineText = text;
    }

    // Conditions are not tied to a row when they are added: they go out with whichever row is
    // waiting at the next flush. To attach one to a new row while another may be waiting, call
    // SetLine first.
    void AddCondition(const CodedString* text) {
        if (n->condition.Count()) TextAppendIdTo(&n->condition, 2475);
        TextAppendCodedTo(&n->condition, text);
    }

    // A row is built apart and joined to its line in one append: each append checks the whole line again.
    void Flush() {
        // Without a waiting row the conditions are kept, so a group that holds only conditions
        // passes them on to a later row.
        if (!n->lineText) return;
        TArray<CodedString>* target = &n->lines[n->line];
        TArray<CodedString>* row = target;
        if (target->Count()) {
            row = &n->row;
            TextEncodeIdTo(row, TEXT_JOIN);
        }
        unsigned colour = n->colour;
        // Resolving the colour also sets the flag that makes NameText choose wrap 2367 over 2365.
        // This happens even when colours are off.
        if (colour == 2) {
            n->flags |= NAME_COLOUR_RESOLVED;
            colour = n->itemFlags >> 4 & 1    ? (n->itemFlags >> 28 & 1 ? 7 : 6)
                     : n->itemFlags >> 22 & 1 ? 4
                     : n->itemFlags >> 17 & 1 ? 5
                                              : 3;
        }
        ASSERT(colour < sizeof kColourText / sizeof *kColourText);
        if (n->flags & NAME_COLOURS)
            TextAppendTo(row, kColourText[colour], 10, n->lineText, 0);
        else
            TextAppendCodedTo(row, n->lineText);
        n->lineText = nullptr;
        if (n->condition.Count()) {
            if (n->flags & NAME_COLOURS) {
                // The different condition colour needs both the caller's option and a requirement
                // among this row's conditions.
                bool variant = (n->flags & NAME_CONDITION_VARIANT) && (n->flags & NAME_REQUIREMENT);
                TextAppendTo(row, variant ? 2369 : 2366, 10, TextEncode(2472, 10, n->condition.Ptr(), 0), 0);
            } else {
                TextAppendTo(row, 2472, 10, n->condition.Ptr(), 0);
            }
            n->flags &= ~NAME_REQUIREMENT;
            n->condition.Trunc(0);
        }
        if (row != target) TextAppendCodedTo(target, row->Ptr());
    }

private:
    // The composition's texts stay until the next trim of the scratch buffers, so a text id is encoded once.
    const CodedString* Id(TextStringId id) {
        // A short linear search is enough for the 16 entries kept. Once they are full, further ids
        // are encoded at each use, which costs time but gives the same text.
        for (unsigned k = 0; k < m_idCount; ++k) {
            if (m_ids[k] == id) return m_idTexts[k];
        }
        const CodedString* text = TextEncodeId(id);
        if (m_idCount < ID_CACHE) {
            m_ids[m_idCount] = id;
            m_idTexts[m_idCount++] = text;
        }
        return text;
    }

    // A word is passed over when both top bits are set or when bit 18 is set. The requirement
    // search in ItemNameCompose tests the top bits only, so a word hidden by bit 18 still supplies
    // the requirement.
    static bool IsSkipped(uint32_t word) { return (word >> 30) == 3 || (word >> 18 & 1); }

    // Item flag bit 4 bars prefix and suffix unless bit 28 is set too.
    bool PartsAllowed() const { return !(n->itemFlags >> 4 & 1) || (n->itemFlags >> 28 & 1); }
    // Replaces the part instead of adding to it, so a later word can put an exact name over the
    // general one from NamePart.
    void SetPart(TArray<CodedString>* part, const CodedString* text) {
        if (!PartsAllowed()) return;
        part->Trunc(0);
        TextAppendCodedTo(part, text);
    }

    // Whether a later word of the code has the id (only the last such word counts).
    bool LaterWordHas(unsigned i, unsigned id) const {
        for (unsigned j = i + 1; j < m_count; ++j) {
            if (!IsSkipped(m_code[j]) && WordId(m_code[j]) == id) return true;
        }
        return false;
    }

    // On false the text is not set, so callers must give up the row.
    bool AttribName(unsigned attrib, uint32_t word, TextStringId* text) {
        if (attrib >= CHAR_ATTRIBS) {
            Refuse("attribute", word);
            return false;
        }
        *text = ConstAttribGetName(attrib);
        return true;
    }

    void Word(unsigned i) {
        uint32_t word = m_code[i];
        if (IsSkipped(word)) return;
        // Skipped words return earlier, so the word dropped here is the next one that would have
        // been read.
        if (m_skipNext) {
            m_skipNext = false;
            return;
        }
        // Taken and cleared at once, so just one word that is read after a name part sees it.
        unsigned part = m_part;
        m_part = NO_PART;
        unsigned id = WordId(word);
        // Id 595 lies in the stat range but is caught here, which is why its case in Special does
        // nothing.
        if (id == 7 || id == 595) {
            NamePart(word);
        } else if (id >= 1 && id <= 20) {
            ConditionWord(id, word);
        } else if (id == 513) {
            AddCondition(Id(2484));
            SetLine(1, 2, TextEncode(2430, 10, Id(2372), 1, WordLow(word), 0));
        } else if (id >= STAT_FIRST && id <= STAT_LAST) {
            StatWord(i, id, word, part);
        } else if (id) {
            LogMsgA(LOG_TYPE_DEBUG, "ItemName: no row for modifier %u", id);
        }
    }

    void NamePart(uint32_t word) {
        // The word after a name part details that part, so when names carry no parts both are
        // dropped.
        if (n->flags & NAME_NO_PARTS) {
            m_skipNext = true;
            return;
        }
        // Bits 1 to 16 hold the attribute, bit 17 marks a colour and bit 0 a suffix. A value of
        // 0xB is attribute 5 as a suffix, 0xA the same attribute as a prefix.
        unsigned attribute = word >> 1 & 0xFFFF;
        if (attribute >= ITEM_ATTRIBUTES) {
            Refuse("item attribute", word);
            return;
        }
        TextStringId text = ConstItemGetAttribute(attribute);
        if (word >> 17 & 1) {
            // The part is noted before the test for an earlier one, so the following word is read
            // the same way even when this name is not used.
            m_part = PART_COLOUR;
            if (n->flags & NAME_COLOUR_SEEN) return;
            n->flags |= NAME_COLOUR_SEEN;
            n->colourName = text;
            // For an upgrade the colour becomes the name itself in NameText, so it gets no row.
            if (n->type != ITEM_TYPE_UPGRADE) SetLine(1, 2, TextEncode(56261, 10, Id(text), 0));
        } else if (word & 1) {
            m_part = PART_SUFFIX;
            if (n->flags & NAME_SUFFIX_SEEN) return;
            n->flags |= NAME_SUFFIX_SEEN;
            SetPart(&n->suffix, Id(text));
        } else {
            m_part = PART_PREFIX;
            if (n->flags & NAME_PREFIX_SEEN) return;
            n->flags |= NAME_PREFIX_SEEN;
            SetPart(&n->prefix, Id(text));
        }
    }

    void TypeCondition(TextStringId templateId) {
        // Types without a condition text leave the row unconditional and do not count as a
        // requirement.
        TextStringId text = ItemCliTypeGetConditionText(n->type);
        if (text == TEXT_NONE) return;
        AddCondition(TextEncode(templateId, 10, Id(text), 0));
        n->flags |= NAME_REQUIREMENT;
    }

    void ConditionWord(unsigned id, uint32_t word) {
        // Indexed by id. The zeros stand at ids with a case of their own below, at 0, which Word
        // does not pass on, and at 7, which it reads as a name part.
        static constexpr TextStringId kPlain[21] = {0, 0,    0,    2477, 2480, 0, 0,    0,     0,     2484, 2496,
                                                    0, 2489, 2495, 0,    0,    0, 2490, 52062, 52064, 0};
        TextStringId text;
        switch (id) {
        case 1:
        case 14:
            if (!AttribName(WordArg(word), word, &text)) return;
            AddCondition(TextEncode(id == 1 ? 2473 : 2483, 10, Id(text), 1, WordLow(word), 0));
            n->flags |= NAME_REQUIREMENT;
            return;
        case 2: return;
        case 5: AddCondition(TextEncode(2476, 10, Id(DamageText(WordArg(word))), 0)); return;
        case 6:
            // With top bits of exactly 2 the word is a condition on a row; otherwise it makes a
            // row of its own on the last line.
            if (word >> 30 == 2)
                AddCondition(TextEncode(2473, 10, Id(2390), 1, WordArg(word), 0));
            else
                SetLine(2, 0, TextEncode(2474, 10, Id(2389), 1, WordArg(word), 0));
            return;
        case 8:
            if (WordArg(word) >= CHAR_KINDS) {
                Refuse("creature kind", word);
                return;
            }
            // Kept past this row, since words 546 and 548 name their suffix after the kind.
            n->kind = WordArg(word);
            AddCondition(TextEncode(2479, 10, Id(ConstCharGetKindName(n->kind)), 0));
            return;
        case 11: TypeCondition(52124); return;
        case 15: AddCondition(TextEncode(27726, 1, WordArg(word), 0)); return;
        case 16: AddCondition(TextEncode(31874, 1, WordArg(word), 0)); return;
        case 20: TypeCondition(52125); return;
        default: AddCondition(Id(kPlain[id])); return;
        }
    }

    // Meant for unsigned rows. STAT_SIGNED rows do not come through here, because their sign has
    // to be extended first.
    static unsigned Source(StatSource source, uint32_t word) {
        switch (source) {
        case SRC_LOW: return WordLow(word);
        case SRC_ARG: return WordArg(word);
        case SRC_VALUE: return WordValue(word);
        case SRC_100_MINUS_ARG: return 100 - WordArg(word);
        }
        return 0;
    }

    const CodedString* Labelled(TextStringId text, TextStringId label, int number) {
        return label ? TextEncode(text, 10, Id(label), 1, (unsigned)number, 0)
                     : TextEncode(text, 1, (unsigned)number, 0);
    }

    void SignedLine(unsigned line, unsigned colour, TextStringId positive, TextStringId label, int number) {
        // The negative template prints its own sign, so it gets the number without one: -3 with
        // template 2436 becomes 3 in template 2430.
        SetLine(line, colour, number < 0 ? Labelled(positive - 6, label, -number) : Labelled(positive, label, number));
    }

    void StatWord(unsigned i, unsigned id, uint32_t word, unsigned part) {
        const StatRow& row = kStats.rows[id - STAT_FIRST];
        switch (row.kind) {
        case STAT_OPEN: LogMsgA(LOG_TYPE_DEBUG, "ItemName: stat row %u has no template", id); return;
        case STAT_NONE: return;
        case STAT_LINE:
            switch (row.conditionKind) {
            case COND_NONE: break;
            case COND_PLAIN: AddCondition(Id(row.condition)); break;
            case COND_LABELLED: AddCondition(TextEncode(row.condition, 10, Id(row.conditionLabel), 0)); break;
            case COND_DAMAGE: AddCondition(TextEncode(row.condition, 10, Id(DamageText(WordArg(word))), 0)); break;
            case COND_KIND:
                // Returns before SetLine, so a bad kind leaves neither condition nor row.
                if (WordArg(word) >= CHAR_KINDS) {
                    Refuse("creature kind", word);
                    return;
                }
                AddCondition(TextEncode(row.condition, 10, Id(ConstCharGetKindName(WordArg(word))), 0));
                break;
            }
            SetLine(row.line, row.colour, Labelled(row.text, row.label, (int)Source(row.source, word)));
            return;
        case STAT_SIGNED:
            // Signed rows know two sources only: the 18-bit value, or the argument for anything
            // else.
            SignedLine(row.line, row.colour, row.text, row.label,
                       row.source == SRC_VALUE ? WordSignedValue(word) : WordSignedArg(word));
            return;
        case STAT_SPECIAL: Special(i, id, word, part); return;
        }
    }

    void Special(unsigned i, unsigned id, uint32_t word, unsigned part) {
        unsigned low = WordLow(word), arg = WordArg(word), value = WordValue(word);
        TextStringId text;
        switch (id) {
        case 542:
        case 543:
            if (!AttribName(arg, word, &text)) return;
            if (part == PART_SUFFIX)
                SetPart(&n->suffix, low >= 1 && low <= 3 ? TextEncode(2443, 10, Id(text), 11, Id(kRankText[low - 1]), 0)
                                                         : Id(text));
            AddCondition(Id(id == 542 ? 2482 : 2481));
            SetLine(1, 2, TextEncode(2436, 10, Id(text), 1, low, 0));
            return;
        case 546:
        case 548:
            // The expected order is the kind word, the suffix part, then this word, so the kind
            // stands two places back in the code.
            if (part == PART_SUFFIX && i >= 2 && WordId(m_code[i - 2]) == 8)
                SetPart(&n->suffix, Id(ConstCharGetKindSlaying(n->kind)));
            SignedLine(1, 2, id == 546 ? 2436 : 2437, 2382, WordSignedArg(word));
            return;
        case 556:
            // When the id occurs more than once, only its last word writes a row; the earlier ones
            // stay silent.
            if (!LaterWordHas(i, id)) SignedLine(0, 1, 2436, 2071, WordSignedArg(word));
            return;
        case 572:
            if (!LaterWordHas(i, id)) SetLine(0, 1, TextEncode(2438, 10, Id(2372), 1, arg, 0));
            return;
        case 584:
            if (!LaterWordHas(i, id)) DamageLine(Id(2382), low, arg);
            return;
        case 573:
            // A nonzero value picks a point between low and argument in twentieths: 10 and 25 at
            // value 8 give 10 + 8 * 15 / 20 = 16. Signed arithmetic lets the argument be the
            // smaller end. Without a value the range itself is shown.
            if (n->value)
                SetLine(0, 1,
                        TextEncode(2438, 10, Id(2372), 1,
                                   (unsigned)((int)low + (int)n->value * ((int)arg - (int)low) / 20), 0));
            else
                SetLine(0, 1, TextEncode(2440, 10, Id(2372), 1, low, 2, arg, 0));
            AddCondition(Id(51163));
            return;
        case 579:
            // Word 579 writes nothing but supplies rank and attribute to a later 578. Without it
            // the attribute is still CHAR_ATTRIBS, and 578 is refused.
            m_rememberedRank = low;
            m_rememberedAttrib = arg;
            return;
        case 578:
            if (value >= SKILLS) return Refuse("skill", word);
            if (!AttribName(m_rememberedAttrib, word, &text)) return;
            if (part == PART_SUFFIX)
                SetPart(&n->suffix, TextEncode(TEXT_WRAP, 10, Id(ConstSkillGetData(value)->name), 0));
            AddCondition(TextEncode(2494, 10, Id(ConstSkillGetData(value)->name), 0));
            SetLine(1, 2, TextEncode(2436, 10, Id(text), 1, m_rememberedRank, 0));
            return;
        case 585:
            // The argument is a percentage of the normal amount and the row shows what exceeds
            // 100: 133 prints 33, while 100 or less prints nothing.
            if (arg >= 101) SetLine(1, 1, TextEncode(2437, 10, Id(2380), 1, arg - 100, 0));
            return;
        case 587:
            // Must come before the damage word, which reads it. A type out of range is refused
            // here, and DamageLine later treats it as no type.
            n->damageType = arg;
            if (arg >= CHAR_DAMAGE_TYPES) return Refuse("damage type", word);
            if (part == PART_PREFIX) {
                SetPart(&n->prefix, Id(ConstCharGetDamageName(arg)));
                n->flags |= NAME_DAMAGE_PREFIX;
            }
            if (n->type == ITEM_TYPE_UPGRADE) SetLine(1, 2, TextEncode(2443, 10, Id(2380), 11, Id(DamageText(arg)), 0));
            return;
        case 589:
            if (arg >= ITEM_COLORS) return Refuse("dye colour", word);
            if (!arg) return;
            text = ConstItemGetColorName(arg);
            // The colour is the one from the last SetLine, or 1 if none has been made. The dye row
            // is written only in that case; the suffix is set either way.
            if (n->colour == 1) SetLine(0, 1, TextEncode(2442, 10, Id(2378), 11, Id(text), 0));
            SetPart(&n->suffix, TextEncode(TEXT_WRAP, 10, Id(text), 0));
            n->flags |= NAME_SUFFIX_COLOUR;
            return;
        case 595: return; // name parts are read before the stat rows
        case 600:
            m_rememberedSkill = value;
            // When a 601 follows, it writes the row with its own rank. Otherwise the skill is
            // shown here at rank 1.
            if (!LaterWordHas(i, 601)) SkillRow(value, 1, part, word);
            return;
        // The rank is stored from zero, so 0 means rank 1. Without a 600 before it the skill is
        // still SKILLS and the row is refused.
        case 601: SkillRow(m_rememberedSkill, value + 1, part, word); return;
        // Packs both into one value: the skill in the low 16 bits and the rank less one in the two
        // bits above.
        case 638: SkillRow(value & 0xFFFF, (value >> 16 & 3) + 1, part, word); return;
        case 603:
            if (arg < ITEM_TYPES && ItemCliTypeGetNameText(arg) != TEXT_NONE) {
                const CodedString* name = Id(ItemCliTypeGetNameText(arg));
                if (n->type == ITEM_TYPE_UPGRADE && (n->itemFlags >> 26 & 1)) name = TextEncode(56363, 10, name, 0);
                SetLine(2, 0, TextEncode(37404, 10, name, 0));
            }
            return;
        case 606: {
            static constexpr TextStringId kUse[] = {2446, 2448, 2449, 2450, 2447, 74690};
            // The usage flag comes from the options in HeaderLines, so these rows appear only on
            // request.
            if ((n->flags & NAME_USAGE) && arg < 6) SetLine(2, 0, Id(kUse[arg]));
            return;
        }
        case 609:
            if (n->type != 5) return;
            if (arg >= ITEM_DESCRIPTIONS) return Refuse("description", word);
            SetLine(2, 0, TextEncode(69415, 10, Id(ConstItemGetDescription(arg)), 0));
            return;
        case 611:
            // Arguments 1 to 3 map to texts 2444 to 2446.
            if (arg >= 1 && arg <= 3) SetLine(2, 0, Id(2443 + arg));
            return;
        case 615: {
            static constexpr TextStringId kBy[] = {2445, 2446, 2448, 2449, 2450, 2447, 74690};
            // The low byte picks the template and the argument is the number put into it.
            if (low < 7) SetLine(2, 1, TextEncode(kBy[low], 1, arg, 0));
            return;
        }
        case 620: TripleRow(Id(2383), low, 2436); return;
        case 621: TripleRow(Id(2386), arg, 2436); return;
        case 629:
        case 646: TripleRow(Id(DamageText(low)), arg, 53729); return;
        case 622: ListRow({1, 3, 5}, 27726, arg); return;
        case 623: ListRow({1, 2, 3}, 31874, arg); return;
        case 626: ListRow({1, 3, 5}, 52063, arg); return;
        case 627:
            // Each threshold becomes a row with the same bonus. The flush ends the row, so the
            // next threshold does not join its condition.
            for (unsigned entry : {80u, 60u, 40u, 20u}) {
                AddCondition(TextEncode(2491, 10, Id(2386), 1, entry, 0));
                SetLine(1, 2, TextEncode(2436, 10, Id(2372), 1, arg, 0));
                Flush();
            }
            return;
        case 624:
            for (TextStringId entry : {2094u, 2096u, 2100u, 2102u}) {
                AddCondition(TextEncode(2473, 10, Id(entry), 1, low, 0));
                SetLine(1, 2, TextEncode(2436, 10, Id(2372), 1, arg, 0));
                Flush();
            }
            return;
        case 631:
            // A 9 in either place drops both rows, before the range check and so without a
            // refusal.
            if (low == 9 || arg == 9) return;
            if (low >= CHAR_CONDITIONS || arg >= CHAR_CONDITIONS) return Refuse("condition", word);
            for (unsigned condition : {low, arg}) {
                AddCondition(Id(2482));
                SetLine(1, 2, TextEncode(2471, 10, Id(ConstCharGetConditionName(condition)), 0));
                Flush();
            }
            return;
        case 645:
            if (arg == 9) return;
            if (arg >= CHAR_CONDITIONS) return Refuse("condition", word);
            AddCondition(Id(2481));
            SetLine(1, 2, TextEncode(2471, 10, Id(ConstCharGetConditionName(arg)), 0));
            return;
        case 632:
            if (value >= ITEM_DESCRIPTIONS) return Refuse("description", word);
            SetLine(2, 0, Id(ConstItemGetDescription(value)));
            return;
        case 634: DamageRows(low, arg, word); return;
        case 636:
            // Only the first group is spread out here, one row per member. That group has all five
            // members, so no test for a closing zero is needed.
            if (n->requirementAttribute == ATTRIB_GROUP_FIRST) {
                for (TextStringId member : kAttribGroup[0]) {
                    AddCondition(TextEncode(2473, 10, Id(member), 1, n->requirementRank, 0));
                    SignedLine(1, 2, 2436, 2071, WordSignedArg(word));
                    Flush();
                }
                return;
            }
            if (!AttribName(n->requirementAttribute, word, &text)) return;
            // The row is set before its condition, so a row still waiting goes out without this
            // requirement.
            SignedLine(1, 2, 2436, 2071, WordSignedArg(word));
            AddCondition(TextEncode(2473, 10, Id(text), 1, n->requirementRank, 0));
            n->flags |= NAME_REQUIREMENT;
            return;
        case 644: {
            // Stands when no 542 word follows; otherwise the first one that is not skipped gives
            // the attribute's name.
            const CodedString* name = Id(56454);
            for (unsigned j = i + 1; j < m_count; ++j) {
                if (WordId(m_code[j]) != 542 || IsSkipped(m_code[j])) continue;
                if (!AttribName(WordArg(m_code[j]), m_code[j], &text)) return;
                name = Id(text);
                break;
            }
            AddCondition(Id(2481));
            SetLine(1, 2, TextEncode(2436, 10, name, 1, low, 0));
            return;
        }
        case 650:
            // The ten suffix texts are chosen by a table this client does not have: the suffix stays.
            if (arg >= 45) return Refuse("modifier 650 argument", word);
            if (!AttribName(arg, word, &text)) return;
            AddCondition(Id(79272));
            SetLine(1, 2, TextEncode(2438, 10, Id(text), 1, low, 0));
            return;
        default: ASSERT_SWITCH(id);
        }
    }

    // Rank r of a skill reads its numbers at attribute rank (15 r - 14) / 2: 0, 0, 8, 15 for r 0 to 3.
    void SkillRow(unsigned skill, unsigned rank, unsigned part, uint32_t word) {
        if (skill >= SKILLS) return Refuse("skill", word);
        const SkillData* data = ConstSkillGetData(skill);
        // The skill's name replaces the suffix only when this word directly details a suffix part.
        // For rank 2 it is joined with text 2395.
        if (part == PART_SUFFIX) {
            const CodedString* name = Id(data->name);
            if (rank >= 1 && rank <= 3) name = TextEncode(2443, 10, name, 11, Id(kRankText[rank - 1]), 0);
            SetPart(&n->suffix, TextEncode(TEXT_WRAP, 10, name, 0));
        }
        if (data->flags >> 16 & 1) AddCondition(TextEncode(TEXT_WRAP, 10, Id(2481), 0));
        if (data->flags >> 17 & 1) AddCondition(TextEncode(TEXT_WRAP, 10, Id(2482), 0));
        // Rank 4, which word 638 can give, reads at 23 but gets no rank text.
        int attribRank = rank ? ((int)rank * 15 - 14) / 2 : 0;
        int number = ConstSkillScaleValue(attribRank, (int)data->value1Low, (int)data->value1High);
        SetLine(1, 2, TextEncode(TEXT_WRAP, 10, TextEncode(data->desc, 1, (unsigned)number, 0), 0));
    }

    void DamageLine(const CodedString* label, unsigned low, unsigned high) {
        // Without a damage type the row shows label and range only.
        if (n->damageType >= CHAR_DAMAGE_TYPES) {
            SetLine(0, 1, TextEncode(2440, 10, label, 1, low, 2, high, 0));
            return;
        }
        // A type that also named the prefix gives the row the item's own colour, once; later
        // damage rows go back to colour 1.
        unsigned colour = n->flags & NAME_DAMAGE_PREFIX ? 2 : 1;
        n->flags &= ~NAME_DAMAGE_PREFIX;
        SetLine(0, colour, TextEncode(2441, 10, label, 11, Id(DamageText(n->damageType)), 1, low, 2, high, 0));
    }

    void DamageRows(unsigned low, unsigned high, uint32_t word) {
        unsigned attribute = n->requirementAttribute;
        // Attribute 45 uses the first table row. Each member gets a full damage row with its own
        // requirement, so one word can write up to five rows.
        if (attribute >= ATTRIB_GROUP_FIRST && attribute < CHAR_ATTRIBS) {
            for (TextStringId member : kAttribGroup[attribute - ATTRIB_GROUP_FIRST]) {
                if (!member) break;
                DamageLine(Id(2382), low, high);
                AddCondition(TextEncode(2473, 10, Id(member), 1, n->requirementRank, 0));
                n->flags |= NAME_REQUIREMENT;
                Flush();
            }
            return;
        }
        TextStringId text;
        // An item without a requirement has CHAR_ATTRIBS here, so the damage row is refused and
        // not shown without a condition.
        if (!AttribName(attribute, word, &text)) return;
        DamageLine(Id(2382), low, high);
        AddCondition(TextEncode(2473, 10, Id(text), 1, n->requirementRank, 0));
        n->flags |= NAME_REQUIREMENT;
    }

    void TripleRow(const CodedString* label, unsigned value, TextStringId templateId) {
        // The number is per step. Types 4, 13 and 16 show it as it is, type 7 three times and type
        // 19 twice. Any other type lists three rows: 5 gives 15, 10 and 5 under conditions 51815,
        // 51816 and 51817.
        switch (n->type) {
        case 4:
        case 13:
        case 16: SetLine(1, 2, TextEncode(templateId, 10, label, 1, value, 0)); return;
        case 7: SetLine(1, 2, TextEncode(templateId, 10, label, 1, value * 3, 0)); return;
        case 19: SetLine(1, 2, TextEncode(templateId, 10, label, 1, value * 2, 0)); return;
        default:
            for (unsigned k = 3; k >= 1; --k) {
                AddCondition(Id(51815 + 3 - k));
                SetLine(1, 2, TextEncode(templateId, 10, label, 1, value * k, 0));
                Flush();
            }
        }
    }

    void ListRow(std::initializer_list<unsigned> entries, TextStringId conditionId, unsigned number) {
        for (unsigned entry : entries) {
            AddCondition(TextEncode(conditionId, 1, entry, 0));
            SetLine(1, 2, TextEncode(2436, 10, Id(2372), 1, number, 0));
            Flush();
        }
    }

    ItemName* n;
    const uint32_t* m_code;
    unsigned m_count;
    unsigned m_part = NO_PART;
    bool m_skipNext = false;
    unsigned m_rememberedSkill = SKILLS;
    unsigned m_rememberedRank = 0;
    unsigned m_rememberedAttrib = CHAR_ATTRIBS;
    static constexpr unsigned ID_CACHE = 16;
    unsigned m_idCount = 0;
    TextStringId m_ids[ID_CACHE];
    const CodedString* m_idTexts[ID_CACHE];
};

// The name for a count, into the buffer.
void NameText(ItemName* n, unsigned count, TArray<CodedString>* out) {
    ASSERT(n->baseName);
    const CodedString* base = n->baseName;
    const CodedString* prefix = n->prefix.Count() ? n->prefix.Ptr() : nullptr;
    const CodedString* suffix = n->suffix.Count() ? n->suffix.Ptr() : nullptr;
    bool colourSuffix = n->flags & NAME_SUFFIX_COLOUR;
    const CodedString* name;
    out->Trunc(0);
    // A coloured upgrade is named by its colour alone; base name, count, prefix and suffix are
    // left out.
    if (n->type == ITEM_TYPE_UPGRADE && n->colourName != TEXT_NONE) {
        TextAppendTo(out, 56261, 10, Id(n->colourName), 0);
        if (n->flags & NAME_LIST_PRICE) TextAppendIdTo(out, 71729);
        return;
    }
    // Templates are chosen by count and by the parts present. Argument 10 is the base, 11 the
    // prefix or a lone suffix, and 12 the suffix beside a prefix. A count of zero uses the
    // uncounted forms.
    if (count > 1 || (n->flags & NAME_ALWAYS_COUNT)) {
        if (prefix && suffix)
            name = TextEncode(colourSuffix ? 2360 : 2359, 1, count, 10, base, 11, prefix, 12, suffix, 0);
        else if (prefix)
            name = TextEncode(2358, 1, count, 10, base, 11, prefix, 0);
        else if (suffix)
            name = TextEncode(colourSuffix ? 2362 : 2361, 1, count, 10, base, 11, suffix, 0);
        else
            name = TextEncode(2357, 1, count, 10, base, 0);
    } else if (prefix && suffix) {
        name = TextEncode(colourSuffix ? 2354 : 2353, 10, base, 11, prefix, 12, suffix, 0);
    } else if (prefix) {
        name = TextEncode(2352, 10, base, 11, prefix, 0);
    } else if (suffix) {
        name = TextEncode(colourSuffix ? 2356 : 2355, 10, base, 11, suffix, 0);
    } else {
        name = base;
    }
    if (n->flags & NAME_COLOURS) {
        uint32_t f = n->itemFlags;
        // The item flags decide first. Only when none applies does it matter whether some row took
        // the item's colour.
        TextStringId wrap = (f >> 4 & 1) && (f >> 28 & 1)     ? 65820
                            : f >> 4 & 1                      ? 2371
                            : f >> 17 & 1                     ? 2368
                            : f >> 22 & 1                     ? 2370
                            : n->flags & NAME_COLOUR_RESOLVED ? 2367
                                                              : 2365;
        TextEncodeTo(out, wrap, 10, name, 0);
    } else {
        TextAppendCodedTo(out, name);
    }
    if (n->flags & NAME_LIST_PRICE) TextAppendIdTo(out, 71729);
}

void HeaderLines(CComposer* composer, ItemName* n, unsigned options, uint32_t listPrice) {
    uint32_t f = n->itemFlags;
    if ((options & ITEM_NAME_OPT_LIST_PRICE) && listPrice) n->flags |= NAME_LIST_PRICE;
    // Set before the walk, which tests it at word 606, and read again in TrailerLines.
    if (options & ITEM_NAME_OPT_USAGE) n->flags |= NAME_USAGE;
    if (f >> 23 & 1) composer->SetLine(1, 2, Id(2453));
    // Bit 27 set with bit 26 clear.
    if ((f >> 26 & 3) == 2) composer->SetLine(2, 2, Id(55327));
    if ((f >> 1 & 1) && (f >> 14 & 1) && n->type != 0) composer->SetLine(2, 1, Id(70534));
    // Turns off the walk only; the header and trailer rows are still written.
    if (n->type == TYPE_NAMELESS) n->flags |= NAME_SKIP_CODE;
    if (options & ITEM_NAME_OPT_TYPE) {
        TextStringId text = 0;
        switch (n->type) {
        case 0:
        case TYPE_NAMELESS: text = 2461; break;
        case 8: text = 2454; break;
        case 21: text = 2460; break;
        // Bit 5 gives 2458. Without it 2457 needs bits 8 and 17 both clear, and otherwise there is
        // no row.
        case 11: text = f >> 5 & 1 ? 2458 : !(f >> 8 & 1) && !(f >> 17 & 1) ? 2457 : 0; break;
        }
        if (text) composer->SetLine(0, 1, Id(text));
    }
    composer->Flush();
    // This row is left waiting after the flush; the next SetLine or flush writes it.
    if ((f & ITEM_FLAG_TWO_HANDED) && n->type != 5) composer->SetLine(2, 0, Id(n->type == 32 ? 2451 : 2452));
}

void TrailerLines(CComposer* composer, ItemName* n, unsigned options, unsigned count, uint32_t unitValue,
                  uint32_t listPrice) {
    // Type 20 is left out because its unit value serves as the count in its name. For others the
    // row shows the whole stack: 3 at 50 each makes 150.
    if ((options & ITEM_NAME_OPT_VALUE) && unitValue && n->type != 20 && n->type != ITEM_TYPE_BAG &&
        (n->itemFlags & ITEM_FLAG_VALUE_LINE))
        composer->SetLine(2, 0, TextEncode(2442, 10, Id(2393), 11, ItemCliGetGoldText(count * unitValue, true), 0));
    if (n->flags & NAME_LIST_PRICE)
        composer->SetLine(2, 8, TextEncode(2442, 10, Id(71728), 11, ItemCliGetGoldText(listPrice, true), 0));
    if (n->flags & NAME_USAGE) {
        TextStringId text = 0;
        switch (n->type) {
        case 0:
        case TYPE_NAMELESS: text = 2462; break;
        case 8: text = 2455; break;
        case 10: text = 2456; break;
        case 14: text = 2459; break;
        case 31: text = 2463; break;
        case 33: text = 771; break;
        case 34: text = 770; break;
        }
        if (text) composer->SetLine(2, 0, Id(text));
    }
    // The last row must reach its buffer before the lines are joined.
    composer->Flush();
}

} // namespace

// Callers may pass null for either name to skip building it. The result is null when no row was
// written.
const CodedString* ItemNameCompose(ItemName* n, const CodedString* baseName, unsigned count, unsigned type,
                                   unsigned value, unsigned options, uint32_t itemFlags, uint32_t unitValue,
                                   uint32_t listPrice, unsigned codeCount, const uint32_t* code,
                                   const CodedString** name, const CodedString** singularName) {
    n->baseName = baseName;
    n->itemFlags = itemFlags;
    n->type = type;
    n->value = value;
    // The start values of attribute, damage type and kind are one past the valid range, so the
    // range checks read them as not given.
    n->requirementAttribute = CHAR_ATTRIBS;
    n->requirementRank = 0;
    n->colour = 1;
    n->damageType = CHAR_DAMAGE_TYPES;
    n->colourName = TEXT_NONE;
    n->kind = CHAR_KINDS;
    n->line = 2;
    n->lineText = nullptr;
    for (TArray<CodedString>* buffer :
         {&n->condition, &n->prefix, &n->lines[0], &n->lines[1], &n->lines[2], &n->suffix})
        buffer->Trunc(0);
    n->flags = (options & ITEM_NAME_OPT_COLORS ? NAME_COLOURS : 0) |
               (options & ITEM_NAME_OPT_CONDITION_COLOR ? NAME_CONDITION_VARIANT : 0) |
               (options & ITEM_NAME_OPT_ALWAYS_COUNT ? NAME_ALWAYS_COUNT : 0) |
               (options & ITEM_NAME_OPT_NO_NAME_PARTS ? NAME_NO_PARTS : 0);

    CComposer composer(n, code, codeCount);
    HeaderLines(&composer, n, options, listPrice);
    // Searched before the walk because damage rows and word 636 need the requirement even when its
    // word comes later in the code. If there are several, the last one counts.
    for (unsigned i = 0; i < codeCount; ++i) {
        if (WordId(code[i]) == ITEM_MOD_ATTRIB_REQUIREMENT && code[i] >> 30 != 3) {
            n->requirementRank = WordLow(code[i]);
            n->requirementAttribute = WordArg(code[i]);
        }
    }
    if (!(n->flags & NAME_SKIP_CODE)) composer.Walk();
    TrailerLines(&composer, n, options, count, unitValue, listPrice);

    if (name) {
        NameText(n, type == 20 ? unitValue : count, &n->name);
        *name = n->name.Ptr();
    }
    if (singularName) {
        // A count of one or none reads as the singular name.
        bool counted = (type == 20 ? unitValue : count) > 1 || (n->flags & NAME_ALWAYS_COUNT);
        // An uncounted name already is the singular one, so both results share one buffer. With
        // count 5, or when counts are always shown, a second text is built for a count of one.
        if (name && !counted) {
            *singularName = *name;
        } else {
            NameText(n, 1, &n->singularName);
            *singularName = n->singularName.Ptr();
        }
    }
    // The first line that holds rows takes the later ones.
    TArray<CodedString>* description = nullptr;
    // The rows are joined in place, in the order header, bonuses, notes, and the result is the
    // first buffer in use. Empty lines add no separator.
    for (TArray<CodedString>& line : n->lines) {
        if (!line.Count()) continue;
        if (!description) {
            description = &line;
            continue;
        }
        TextAppendIdTo(description, TEXT_JOIN);
        TextAppendCodedTo(description, line.Ptr());
    }
    return description ? description->Ptr() : nullptr;
}

const CodedString* ItemCliGetGoldText(unsigned amount, bool shortForm) {
    // Zero is shown in this form too.
    if (amount < 1000) return TextEncode(2498, 1, amount, 0);
    // Whole thousands drop the remainder: 3000 uses 2499 with 3, while 3250 uses 2500 or 2501 with
    // 3 and 250.
    if (!(amount % 1000)) return TextEncode(2499, 1, amount / 1000, 0);
    return TextEncode(shortForm ? 2500 : 2501, 1, amount / 1000, 2, amount % 1000, 0);
}

const CodedString* ItemCliGetElementName(unsigned element) {
    // The element must have a record, since its text is read directly from the result.
    return Id(ConstItemGetElement(element)->text);
}

TextStringId ItemCliTypeGetConditionText(unsigned type) {
    switch (type) {
    case 1: return 34036;
    case 2: return 931;
    case 3: return 956;
    case 4: return 948;
    case 5: return 946;
    case 6: return 950;
    case 7: return 936;
    case 8: return 940;
    case 9: return 32224;
    case 10: return 960;
    case 11: return 32222;
    case 12: return 952;
    case 14: return 911;
    case 15: return 944;
    case 16: return 942;
    case 19: return 923;
    case 20: return 938;
    case 21: return 958;
    case 23: return 32219;
    case 24: return 32220;
    case 25: return 954;
    case 26: return 38863;
    case 27: return 36382;
    case 28: return 18450;
    case 29: return 51773;
    // Types 0, 13, 17, 18 and 22 are among those that end here, and TypeCondition then adds no
    // condition.
    default: return TEXT_NONE;
    }
}
