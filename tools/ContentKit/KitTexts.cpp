// The English string files: the interface's texts, written for this project, and the names the other parts of the
// kit added; all 99 files of the language, so that a text without words of its own reads as empty rather than
// missing. The other languages have no files.
#include <algorithm>
#include <iterator>
#include <span>
#include <vector>

#include "Const/Const.h"
#include "ContentKit.h"
#include "Engine/Text/StringFileWriter.h"
#include "Ui/UiTexts.h"

namespace {

constexpr unsigned TEXT_INDEXES = 18;
constexpr unsigned PACK_FIXED_CODES = 32;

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
    std::vector<std::span<const UiTextRow>> groups(std::begin(UI_TEXT_GROUPS), std::end(UI_TEXT_GROUPS));
    groups.push_back(UI_TEXTS_KEY_ACTIONS);
    for (std::span<const UiTextRow> group : groups)
        for (const UiTextRow& row : group) {
            auto [at, added] = kit->texts.emplace(row.id, row.text);
            if (!added && at->second != row.text) KitFail("a text id is given two texts");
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
    // The key actions, each named and labelled by its name.
    static_assert(std::size(UI_KEY_ACTION_NAMES) == CONST_KEY_TERM - CONST_KEY_FIRST);
    table += "# The key actions' names and labels.\ntable ConstKeyInfo s_keyInfo 2\n";
    for (uint32_t name : UI_KEY_ACTION_NAMES)
        table += "{" + std::to_string(name) + " " + std::to_string(name) + "}\n";
    kit->tables += table + "\n";
}
