/*
 * Reads an extended dialog template, a packed run of little-endian fields, into a Template.
 * TemplateRead takes the fields strictly in their stored order, since each one's place depends on
 * the lengths before it, and CReader keeps the offset. A read past the end is logged once and
 * makes every later read give 0, so the caller reads straight on and asks for failure at a few
 * points.
 */
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Platform/Dialog/DlgLocal.h"

using namespace IDlg;

namespace {

constexpr uint16_t TEMPLATE_VERSION = 1;
constexpr uint16_t TEMPLATE_EXTENDED = 0xFFFF;
constexpr uint32_t STYLE_DISABLED = 0x08000000;

class CReader {
public:
    CReader(const uint8_t* bytes, unsigned size) : m_bytes(bytes), m_size(size) {}

    bool Fails() const { return m_failed; }
    unsigned Offset() const { return m_offset; }

    uint16_t U16(const char* field) { return Has(2, field) ? ReadLe16(Take(2)) : 0; }
    uint32_t U32(const char* field) { return Has(4, field) ? ReadLe32(Take(4)) : 0; }
    // The cast brings back the sign: 0xFFF6 is -10.
    int S16(const char* field) { return (int16_t)U16(field); }
    // Counted from the start of the template: 30 becomes 32, and 32 stays. This may step past the
    // end, which Has allows for.
    void Align4() { m_offset = (m_offset + 3) & ~3u; }
    void Skip(unsigned bytes, const char* field) {
        if (Has(bytes, field)) m_offset += bytes;
    }

    // A terminated UTF-16 string, cut to chars.
    void String(char16_t* text, unsigned chars, const char* field) {
        unsigned length = 0;
        for (;;) {
            char16_t ch = U16(field);
            if (!ch || m_failed) break;
            // Units that do not fit are still read, so the next field starts at the right place.
            if (length + 1 < chars) text[length++] = ch;
        }
        text[length] = 0;
    }

    // 0 for none, 0xFFFF and an ordinal, or a string; *ordinal is 0 unless an ordinal was given.
    void StringOrOrdinal(char16_t* text, unsigned chars, uint16_t* ordinal, const char* field) {
        text[0] = 0;
        *ordinal = 0;
        if (!Has(2, field)) return;
        // Looks without moving on, because the word may be the first character of a string. A 0
        // goes to String too, which takes it as the terminator.
        uint16_t first = ReadLe16(m_bytes + m_offset);
        if (first == 0xFFFF) {
            m_offset += 2;
            *ordinal = U16(field);
            return;
        }
        String(text, chars, field);
    }

private:
    bool Has(unsigned bytes, const char* field) {
        if (m_failed) return false;
        // The first test keeps the subtraction from wrapping when Align4 has passed the end;
        // subtracting also avoids an overflow of offset plus bytes.
        if (m_offset <= m_size && bytes <= m_size - m_offset) return true;
        LogMsgA(LOG_TYPE_ERROR, "Dlg: template ends in %s at offset %u of %u", field, m_offset, m_size);
        m_failed = true;
        return false;
    }
    // Checks nothing itself; Has must have said yes for the same number of bytes.
    const uint8_t* Take(unsigned bytes) {
        const uint8_t* at = m_bytes + m_offset;
        m_offset += bytes;
        return at;
    }

    const uint8_t* m_bytes;
    unsigned m_size;
    unsigned m_offset = 0;
    bool m_failed = false;
};

} // namespace

bool IDlg::TemplateRead(const uint8_t* bytes, unsigned size, Template* dlg) {
    CReader reader(bytes, size);
    uint16_t version = reader.U16("version");
    uint16_t signature = reader.U16("signature");
    // A template too short for these two words has already been logged, so it gets no second
    // message here.
    if (!reader.Fails() && (version != TEMPLATE_VERSION || signature != TEMPLATE_EXTENDED)) {
        LogMsgA(LOG_TYPE_ERROR, "Dlg: not an extended template (version %u, signature %#x)", version, signature);
        return false;
    }
    reader.U32("help id");
    reader.U32("extended style");
    dlg->style = reader.U32("style");
    unsigned itemCount = reader.U16("item count");
    reader.S16("x");
    reader.S16("y");
    dlg->cx = reader.S16("cx");
    dlg->cy = reader.S16("cy");
    uint16_t ordinal;
    char16_t name[TEXT_CHARS];
    reader.StringOrOrdinal(name, TEXT_CHARS, &ordinal, "menu");
    reader.StringOrOrdinal(name, TEXT_CHARS, &ordinal, "class");
    reader.String(dlg->title, TEXT_CHARS, "title");
    dlg->pointSize = 0;
    dlg->face[0] = 0;
    // The font fields are in the data only with this style bit; reading them without it would eat
    // into the first item.
    if (dlg->style & STYLE_SET_FONT) {
        dlg->pointSize = reader.U16("point size");
        reader.U16("weight");
        reader.U16("italic and character set");
        reader.String(dlg->face, TEXT_CHARS, "typeface");
    }
    dlg->items.Trunc(0);
    // Stopping at a failure keeps a large count in a short template from adding thousands of blank
    // items.
    for (unsigned i = 0; i < itemCount && !reader.Fails(); ++i) {
        reader.Align4();
        Item* item = dlg->items.Push();
        reader.U32("item help id");
        reader.U32("item extended style");
        item->style = reader.U32("item style");
        item->x = reader.S16("item x");
        item->y = reader.S16("item y");
        item->cx = reader.S16("item cx");
        item->cy = reader.S16("item cy");
        item->id = reader.U32("item id");
        reader.StringOrOrdinal(name, TEXT_CHARS, &item->classAtom, "item class");
        // Without an ordinal the class is matched by name, ignoring case; any other name leaves 0.
        if (!item->classAtom) {
            if (!StrCmpI(name, u"Button")) item->classAtom = CLASS_BUTTON;
            if (!StrCmpI(name, u"Static")) item->classAtom = CLASS_STATIC;
            if (!StrCmpI(name, u"Edit")) item->classAtom = CLASS_EDIT;
            if (!StrCmpI(name, u"ListBox") || !StrCmpI(name, u"SysTreeView32")) item->classAtom = CLASS_LIST;
        }
        uint16_t resource;
        reader.StringOrOrdinal(item->text, TEXT_CHARS, &resource, "item text");
        // The count is in bytes and excludes itself: a count of 6 moves on by 8 in all. Align4
        // then finds the next item.
        reader.Skip(reader.U16("item extra count"), "item extra bytes");
        item->enabled = !(item->style & STYLE_DISABLED);
    }
    // On failure the Template may be partly filled; DlgRunIndirect drops it.
    return !reader.Fails();
}
