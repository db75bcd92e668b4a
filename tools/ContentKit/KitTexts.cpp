// The English string files: the interface's texts, written for this project, and the names the other parts of the
// kit added; all 99 files of the language, so that a text without words of its own reads as empty rather than
// missing. The other languages have no files.
#include <algorithm>

#include "Const/Const.h"
#include "ContentKit.h"
#include "Engine/Text/StringFileWriter.h"

namespace {

constexpr unsigned TEXT_INDEXES = 18;
constexpr unsigned PACK_FIXED_CODES = 32;

struct KitTextRow {
    uint32_t id;
    const char16_t* text;
};

// Placeholders: %num1% to %num6% take number parameters 1 to 6, %str1% to %str3% string parameters 7 to 9 (or coded
// ones 10 to 12).
const KitTextRow INTERFACE_TEXTS[] = {
    // Shared words and buttons.
    {1, u"Unknown"},
    {3, u"No profession"},
    {8, u"%str1%"},
    {10, u""},
    {11, u""},
    {14, u"Connecting..."},
    {17, u"Please try again later."},
    {23, u"OK"},
    {24, u"Cancel"},
    {25, u"Yes"},
    {26, u"No"},
    {27, u"Back"},
    {28, u"Next"},
    // The log-in screen.
    {171, u"Account"},
    {172, u"Password"},
    {173, u"Log In"},
    {175, u"Remember account"},
    {177, u"Forgot your password?"},
    {312, u"New e-mail address"},
    {313, u"Confirm e-mail address"},
    {315, u"Your account name is now %str1%. %str2%"},
    {338, u"Please confirm the e-mail address of %str1% before logging in."},
    {342, u"Please wait..."},
    {1260, u"Your account needs attention before you can play."},
    {1276, u"\"%str1%\" is not a valid account name."},
    {1345, u"Options"},
    {79567, u"Remember password"},
    {89218, u"Log In"},
    // Character creation's first page.
    {379, u"Choose your path"},
    {380, u"Adventure"},
    {382, u"Arena"},
    // Character select and the character's panel.
    {455, u"Last seen in %str1%"},
    {456, u"Adventurer"},
    {457, u"Arena fighter"},
    {458, u"Level %num1%"},
    {460, u"This character cannot be shown."},
    {511, u"an unknown place"},
    {767, u"%str1% / %str2%"},
    {33901, u"Sort by name"},
    {33903, u"Sort by level"},
    {34767, u"Sort by last played"},
    {36213, u"Sort characters"},
    {41843, u"%num1% of %num2% character slots used"},
    {87735, u"Name not available"},
    {87736, u"Name available"},
    // The loading screen.
    {680, u"Preparing..."},
    {681, u"Downloading %num1% KB (%num2% KB/s)"},
    {682, u"Downloading %num1%.%num2% MB (%num3% KB/s)"},
    {683, u"Unpacking..."},
    {684, u"Loading..."},
    {685, u"The download failed."},
    {686, u"%num1% files to go"},
    // Reconnecting, timers and errors.
    {1130, u"%str1%:%str2%"},
    {1240, u"%str1% (error %str2%)"},
    {1241, u"%str1% Server: %str2%"},
    {1257, u"The connection to the server was lost."},
    {1271, u"This account is suspended."},
    {1272, u"Something went wrong."},
    {1273, u"The name %str1% is already taken."},
    {1274, u"The name %str1% is not allowed."},
    {1275, u"The name %str1% is not valid."},
    {1279, u"The account name or the password is not right."},
    {1289, u"The game is full. Please try again later."},
    {1290, u"This district is full. Please try another one, or try again later."},
    {1295, u"%str1%. %str2%"},
    {1296, u"%str1% (%str2%). %str3%"},
    {1382, u"Texts in the language of %str1% are not available."},
    {38864, u"%str1% Server: %str2%, game server: %str3%"},
    {47342, u"Rejoin your last game?"},
    {47343, u"Your character is still in a game. Rejoin it?"},
    {47344, u"Reconnecting..."},
    {47358, u"The game could not be rejoined."},
    {79557, u"Update"},
    {79601, u"The server could not be reached. Please check the network connection, or try again later."},
    // Professions: names, short names and a line about each; these are the sample world's own.
    {2040, u"No profession"},
    {2041, u"Sentinel"},
    {2042, u"Tracker"},
    {2043, u"Mender"},
    {2044, u"Bonecaller"},
    {2045, u"Illusionist"},
    {2046, u"Stormcaller"},
    {2047, u"Bladedancer"},
    {2048, u"Lancer"},
    {31548, u"Spiritbinder"},
    {31549, u"Chanter"},
    {2049, u"-"},
    {2050, u"Se"},
    {2051, u"Tr"},
    {2052, u"Me"},
    {2053, u"Bo"},
    {2054, u"Il"},
    {2055, u"St"},
    {2056, u"Bl"},
    {2057, u"La"},
    {31553, u"Sp"},
    {31554, u"Ch"},
    {2059, u"Holds the line in heavy armour."},
    {2060, u"Reads the land and strikes from afar."},
    {2061, u"Keeps the party on its feet."},
    {2062, u"Raises what the battle leaves behind."},
    {2063, u"Turns the enemy's mind against itself."},
    {2064, u"Calls down wind, fire and ice."},
    {2065, u"Strikes from the shadows."},
    {2066, u"Fights with spear and shout."},
    {31556, u"Calls on the spirits of the land."},
    {34524, u"Lends the party strength through song."},
    // Chapters: title, short name, name.
    {41844, u"The Sample Coast"},
    {2153, u"Coast"},
    {2154, u"The Sample Coast"},
};

// A record packed as the servers' files are: the fewest bits per character that reach from the text's lowest
// character beyond the fixed ones to its highest; stored plain when 16 bits would not do.
StringRecord Record(const std::u16string& text) {
    std::u16string_view view = text;
    char16_t low = 0xFFFF, high = 0;
    for (char16_t c : view) {
        if (StringPackCode(c, 0) < PACK_FIXED_CODES) continue;
        low = std::min(low, c);
        high = std::max(high, c);
    }
    if (low > high) low = high = 0;
    unsigned bits = 5;
    while (bits < 16 && PACK_FIXED_CODES + (unsigned)(high - low) >= 1u << bits)
        ++bits;
    if (PACK_FIXED_CODES + (unsigned)(high - low) >= 1u << bits) return StringRecordPlain(view);
    return StringRecordPacked(view, bits, low);
}

} // namespace

void KitWriteTexts(KitContent* kit) {
    for (const KitTextRow& row : INTERFACE_TEXTS) {
        if (kit->texts.count(row.id)) KitFail("a text id is given twice");
        kit->texts[row.id] = row.text;
    }
    uint32_t fileIds[CONST_TEXT_LANGUAGE_FILES];
    for (unsigned file = 0; file < CONST_TEXT_LANGUAGE_FILES; ++file) {
        std::vector<uint8_t> bytes;
        const uint32_t first = file * CONST_TEXT_STRINGS_PER_FILE;
        for (uint32_t id = first; id < first + CONST_TEXT_STRINGS_PER_FILE; ++id) {
            auto found = kit->texts.find(id);
            StringRecord record = Record(found != kit->texts.end() ? found->second : std::u16string());
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        fileIds[file] = KitAdd(kit, std::move(bytes));
        kit->startup.push_back(fileIds[file]);
    }
    if (!kit->texts.empty() && kit->texts.rbegin()->first >= CONST_TEXT_LANGUAGE_FILES * CONST_TEXT_STRINGS_PER_FILE)
        KitFail("a text id lies beyond the string files");
    // Record 0 is English's.
    std::string table = "# The string files of each language: English only.\ntable ConstFileIdRecord s_fileId 99\n{";
    for (unsigned file = 0; file < CONST_TEXT_LANGUAGE_FILES; ++file)
        table += (file ? " " : "") + std::to_string(fileIds[file]);
    table += "}\n" + std::to_string(TEXT_INDEXES - 1) + "*none\n\n";
    kit->tables += table;
}
