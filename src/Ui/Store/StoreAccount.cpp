// The store's account forms: "CreateNew" (personal data, address, birth date, phone and e-mail) and "CreateLogin"
// (login name, password and two answers). Each checks its fields as they change, shows one requirement line per
// rule, tells the store whether it is complete and copies its fields into the account request. UI thread only.
#include <algorithm>
#include <initializer_list>

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Net/GameLib/GmName.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Store/StoreLocal.h"

namespace {

// Both forms use one id in two directions: a child's changed notification arrives with it, and the
// form then notifies its own parent with the same id and the completeness as its value.
constexpr unsigned NOTIFY_CHANGED = 7;
constexpr unsigned CHILD_BORDER = 0;
constexpr float LIST_MAX_VISIBLE = 160;
constexpr unsigned TEXT_PARAM_NUMBER = 1, TEXT_PARAM_STRING = 7;
constexpr TextStringId TEXT_NO_COUNTRY = 79, TEXT_DAY = 4, TEXT_YEAR = 8;
// The year list starts at FIRST_YEAR, so its index 0 stands for 1900, and CheckBirth and Collect
// add FIRST_YEAR back to the index. A change here moves all three together.
constexpr int FIRST_YEAR = 1900, LEAST_AGE = 13;
// Counts digits only; the separators that CheckPhone keeps don't add to it.
constexpr unsigned PHONE_DIGITS = 9;

// A labelled edit of a form: child code, label text, style, edit flags and the characters it takes.
struct Field {
    unsigned code;
    TextStringId label;
    unsigned style, editFlags, chars;
};
// A static text of a form.
struct Text {
    unsigned code;
    TextStringId text;
    unsigned style;
};

bool IsAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? (char16_t)(c + (u'a' - u'A')) : c;
}
// Compares exactly two characters and never looks for a terminator. An empty first code differs
// from a real one at the first character, so its second isn't read.
bool SameCode(const char16_t* a, const char16_t* b) {
    return a[0] == b[0] && a[1] == b[1];
}

FrameId CreateField(FrameId form, const Field& field) {
    // Lives on the stack, so the pointer handed to FrameCreate is good only during that call.
    const UiCtlLabeledEditCreate create = {field.editFlags, TextEncodeId(field.label)};
    FrameId frame = FrameCreate(form, field.style, field.code, UiCtlLabeledEditProc, (uintptr_t)&create, nullptr);
    FrameId edit = FrameGetChild(frame, 0);
    // The text class goes on the inner edit, child 0, and not on the labelled frame around it. The
    // length limit below is set on that same inner edit.
    FrameAddClass(edit, StoreTextProc, 0);
    CtlEditSetMaxLength(edit, field.chars + 1);
    return frame;
}
void CreateText(FrameId form, const Text& text) {
    FrameCreate(form, text.style, text.code, CtlTextProc, (uintptr_t)TextEncodeId(text.text), nullptr);
}
void CreateRules(FrameId form, unsigned first, std::initializer_list<TextStringId> texts) {
    unsigned code = first;
    for (TextStringId text : texts) {
        // A copy per pass whose address is the create parameter; it ends with the pass, so the
        // line has to take the id while it is being created. The codes run on from first in the
        // order of the texts.
        const uint32_t id = text;
        FrameCreate(form, 0x300, code++, StoreErrorProc, (uintptr_t)&id, nullptr);
    }
}
// The failed mark on every rule line whose bit is clear.
void ShowRules(FrameId form, unsigned first, unsigned count, uint32_t bits) {
    for (unsigned i = 0; i < count; ++i)
        FrameSendMsg(FrameGetChild(form, first + i), STORE_ERROR_MSG_SET, (void*)(uintptr_t) !(bits >> i & 1), nullptr);
}

// A field's text, at most chars characters. Half a surrogate pair refuses it: false, an empty text and a log line.
bool ReadField(FrameId form, unsigned code, unsigned chars, char16_t* buffer) {
    // The buffer needs room for chars + 1 characters, the last for the terminator.
    CtlEditGetText(FrameGetChild(form, code), chars + 1, buffer);
    for (unsigned i = 0; buffer[i]; ++i) {
        char16_t c = buffer[i];
        // A high half followed by a low half counts as one pair and both are stepped over. Looking
        // at i + 1 stays inside the text, since buffer[i] isn't the terminator. Any other half,
        // alone or in the wrong order, ends in the refusal below.
        if (c >= 0xD800 && c <= 0xDBFF && buffer[i + 1] >= 0xDC00 && buffer[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            LogMsg(LOG_TYPE_ERROR, u"%S: field %u holds half a surrogate pair", "IUi::Store::ReadField", code);
            buffer[0] = 0;
            return false;
        }
    }
    return true;
}
bool FieldFilled(FrameId form, unsigned code, unsigned chars) {
    // Caps the read at 64 whatever the caller asks for, so that the local buffer holds it. A
    // refused text counts as not filled.
    char16_t buffer[64 + 1];
    return ReadField(form, code, std::min(chars, 64u), buffer) && buffer[0];
}

// Lays a form out in rows under each other, or with measure only adds their heights and gaps. Labels sit in a
// column of the given width, their fields right of it.
struct FormRows {
    FrameId form;
    float width, column, gap;
    bool measure;
    float y; // the top of the next row

    // The width is kept at 1 or more, so a form narrower than its label column still asks for a
    // height with a positive width.
    float Height(FrameId child, float within) const {
        return FrameGetPreferredSizeWithin(child, {std::max(1.0f, within), 0}).y;
    }
    // y grows upwards here: top is the upper edge and the rectangle starts at top - height. In a
    // measuring pass nothing moves, so measuring may run at a width that is never laid out.
    void Put(FrameId child, float x0, float x1, float top, float height) const {
        if (!measure) FrameSetRect(child, {x0, top - height}, {std::max(0.0f, x1 - x0), height});
    }
    // Each placed row takes its height and one gap, in measuring and layout alike; that keeps the
    // two passes in agreement. A hidden row returns before this and leaves no hole.
    void Next(float height) { y -= height + gap; }
    // A labelled edit whose label ends where the column does.
    void Field(unsigned code) {
        FrameId field = FrameGetChild(form, code);
        if (!FrameIsShown(field)) return;
        // With a column of 120 and a label 90 wide the field starts at 30, so its edit part starts
        // at 120 like that of its neighbours. A label wider than the column, possible because Rows
        // caps the column at half the width, starts at 0 instead.
        float x0 = std::max(0.0f, column - UiCtlLabeledEditGetLabelSize(field).x);
        float height = Height(field, width - x0);
        Put(field, x0, width, y, height);
        Next(height);
    }
    // A label in the column and up to three controls side by side right of it.
    void Labelled(unsigned label, std::initializer_list<unsigned> controls) {
        FrameId text = FrameGetChild(form, label);
        if (!FrameIsShown(text)) return;
        float height = Height(text, column);
        // The controls share what is right of the column evenly, so the list can't be empty. For
        // width 400, column 120, gap 8 and three controls, x0 is 124 and share 92: they cover 124
        // to 212, 216 to 304 and 308 to 396. The row is as high as its highest member. Only the
        // label's visibility decides whether the row exists.
        float x0 = column + gap / 2, share = (width - x0) / controls.size();
        for (unsigned code : controls)
            height = std::max(height, Height(FrameGetChild(form, code), share));
        Put(text, 0, column, y, height);
        for (unsigned code : controls) {
            Put(FrameGetChild(form, code), x0, x0 + share - gap / 2, y, height);
            x0 += share;
        }
        Next(height);
    }
    // A control across the whole width.
    void Line(unsigned code) {
        FrameId child = FrameGetChild(form, code);
        if (!FrameIsShown(child)) return;
        float height = Height(child, width);
        Put(child, 0, width, y, height);
        Next(height);
    }
};

// The drop lists' order: the listed codes first in their order, then the names without regard to ASCII case.
const char16_t* const s_firstCodes[] = {u"__", u"CA", u"FR", u"DE", u"IT", u"ES", u"GB", u"US"};
// The place in the list above, 0 for "__" up to 7 for "US". A code that isn't listed, or a null
// one, ranks 8 and so comes after all of them.
unsigned CodeRank(const char16_t* code) {
    unsigned rank = 0;
    for (const char16_t* first : s_firstCodes) {
        if (code && SameCode(code, first)) return rank;
        ++rank;
    }
    return rank;
}
// Only A to Z are folded; other characters compare by their UTF-16 value, so a name starting with
// an accented letter comes after "z". When one name is the start of the other, the shorter comes
// first, because its terminator is the smaller value.
int CompareNames(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        char16_t x = AsciiLower(*a), y = AsciiLower(*b);
        if (x != y || !x) return (int)x - (int)y;
    }
}
// Answers 1 when the first entry belongs after the second, otherwise 0, also for equal entries.
// The names count only between equal ranks: "US" at 7 stays before an unlisted country at 8
// whatever they are called.
int EntryAfter(const char16_t* firstName, const char16_t* firstCode, const char16_t* secondName,
               const char16_t* secondCode) {
    unsigned a = CodeRank(firstCode), b = CodeRank(secondCode);
    if (a != b) return a > b;
    return CompareNames(firstName, secondName) > 0;
}
// Country entries carry the table index plus one, the "__" entry 0; state entries their table index.
const char16_t* CountryCode(unsigned data) {
    // Data 1 is table index 0. The shift leaves 0 free for the entry that isn't in the table.
    return data ? ConstCountryGetCode(data - 1) : u"__";
}
int CountryAfter(const char16_t* first, unsigned firstData, const char16_t* second, unsigned secondData) {
    return EntryAfter(first, CountryCode(firstData), second, CountryCode(secondData));
}
int StateAfter(const char16_t* first, unsigned firstData, const char16_t* second, unsigned secondData) {
    return EntryAfter(first, ConstStateGetCode(firstData), second, ConstStateGetCode(secondData));
}

// Child codes, and their order matters: OnFrameCreate loops from NEW_COUNTRY to NEW_STATE and Rows
// from NEW_FIRST_NAME to NEW_POSTAL_CODE. NEW_RULES stays last, since the five rule lines take 23
// to 27.
enum : unsigned {
    NEW_COUNTRY = 1,
    NEW_MONTH = 2,
    NEW_DAY = 3,
    NEW_YEAR = 4,
    NEW_STATE = 5,
    NEW_OPTION = 6,
    NEW_OPTION_2 = 7,
    NEW_FIRST_NAME = 8,
    NEW_LAST_NAME = 9,
    NEW_ADDRESS_1 = 10,
    NEW_ADDRESS_2 = 11,
    NEW_CITY = 12,
    NEW_POSTAL_CODE = 13,
    NEW_STATE_OTHER = 14,
    NEW_PHONE = 15,
    NEW_EMAIL = 16,
    NEW_LABEL_COUNTRY = 17,
    NEW_LABEL_BIRTH = 18,
    NEW_NOTE_1 = 19,
    NEW_NOTE_2 = 20,
    NEW_LABEL_OPTION = 21,
    NEW_LABEL_STATE = 22,
    NEW_RULES = 23,
};
// One bit per met rule, in the order of the texts given to CreateRules. NEW_COMPLETE is all five
// together: 1 + 2 + 4 + 8 + 16 = 31, or 0x1F.
enum : uint32_t {
    NEW_BIT_NAMES = 0x1,
    NEW_BIT_BIRTH = 0x2,
    NEW_BIT_ADDRESS = 0x4,
    NEW_BIT_PHONE = 0x8,
    NEW_BIT_EMAIL = 0x10,
    NEW_COMPLETE = 0x1F,
};
constexpr unsigned NEW_RULE_COUNT = 5;
// The last number limits what the edit takes. The name, address, city and postal code limits are
// repeated in the checks and in Collect, whose request arrays must hold one more character; phone
// and e-mail are read with wider limits.
const Field s_newFields[] = {
    {NEW_FIRST_NAME, 34867, 0x300, 0x20000, 28},
    {NEW_LAST_NAME, 34868, 0x300, 0x20000, 28},
    {NEW_ADDRESS_1, 34872, 0x300, 0x20000, 32},
    {NEW_ADDRESS_2, 1, 0x300, 0x20000, 32},
    {NEW_CITY, 36095, 0x300, 0x20000, 28},
    {NEW_POSTAL_CODE, 34887, 0x300, 0, 12},
    {NEW_STATE_OTHER, 40399, 0x301, 0x20000, 32},
    {NEW_PHONE, 34874, 0x300, 0, 18},
    {NEW_EMAIL, 34876, 0x300, 0, 50},
};
const Text s_newTexts[] = {
    {NEW_LABEL_COUNTRY, 36097, 0x8300}, {NEW_LABEL_BIRTH, 34871, 0x8300},  {NEW_NOTE_1, 40398, 0x300},
    {NEW_NOTE_2, 34873, 0x300},         {NEW_LABEL_OPTION, 34875, 0x8300}, {NEW_LABEL_STATE, 36096, 0x8301},
};
constexpr unsigned PHONE_READ = 20, EMAIL_READ = 64;

// A changed child leads to a check that sets or clears one bit in m_bits, then Changed shows the
// rule lines and notifies the parent. The texts stay in the edits and Collect reads them again;
// only the country and state codes are kept here, because their lists are refilled when the
// language changes.
class CCreateNew : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameId border = FrameCreate(m_frameId, 0x300, CHILD_BORDER, UiCtlBorderProc, 0, nullptr);
        FrameSetMouseFlags(border, 0, 0xFFFFFFFF);
        for (unsigned code = NEW_COUNTRY; code <= NEW_STATE; ++code) {
            FrameId list =
                FrameCreate(m_frameId, code == NEW_STATE ? 0x1301 : 0x1300, code, UiCtlDropListProc, 0, nullptr);
            CtlDropListSetMaxVisible(list, LIST_MAX_VISIBLE);
        }
        // Both sorts are set before the lists are filled. Month, day and year get none: their
        // entries have to stay in the order added, as CheckBirth and Collect work out the values
        // from the index.
        FrameSendMsg(Child(NEW_COUNTRY), CTL_DROPLIST_MSG_SET_SORT, (void*)CountryAfter, nullptr);
        FrameSendMsg(Child(NEW_STATE), CTL_DROPLIST_MSG_SET_SORT, (void*)StateAfter, nullptr);
        FillCountries(true);
        FillStates();
        for (unsigned month = 1; month <= 12; ++month)
            CtlDropListAddItem(Child(NEW_MONTH), ConstTimeGetMonthName(month, false), month);
        for (unsigned day = 1; day <= 31; ++day)
            CtlDropListAddItem(Child(NEW_DAY), TextEncode(TEXT_DAY, TEXT_PARAM_NUMBER, day, 0), day);
        // The last year offered is the one in which somebody can turn 13 this year. Whether the
        // birthday has already passed is left to CheckBirth.
        for (int year = FIRST_YEAR; year <= Today().year - LEAST_AGE; ++year) {
            char16_t number[16];
            StrPrintf(number, arrsize(number), u"%d", year);
            CtlDropListAddItem(Child(NEW_YEAR), TextEncode(TEXT_YEAR, TEXT_PARAM_STRING, number, 0), (unsigned)year);
        }
        for (auto [code, text] : {std::pair{NEW_OPTION, 420u}, std::pair{NEW_OPTION_2, 421u}}) {
            FrameId option = FrameCreate(m_frameId, 0x80300, code, UiCtlBtnProc, 0, nullptr);
            CtlBtnSetCodedText(option, TextEncodeId(text));
        }
        for (const Field& field : s_newFields)
            CreateField(m_frameId, field);
        for (const Text& text : s_newTexts)
            CreateText(m_frameId, text);
        // Names, birth, address, phone, e-mail: the order of the NEW_BIT values, which ShowRules
        // depends on.
        CreateRules(m_frameId, NEW_RULES, {41043, 44248, 41046, 41045, 41044});
        SelectEntry(Child(NEW_COUNTRY), 0);
        SelectEntry(Child(NEW_STATE), 1);
        // The form starts without a kept country or state, whatever the two selections above did.
        // IsUs is then false until the user's choice comes in as a notification.
        m_country[0] = 0;
        m_state[0] = 0;
        // Marks the unmet rules and tells the parent that the form isn't complete yet.
        Changed();
        FrameRegisterMsg(m_frameId, FRAME_MSG_LANGUAGE);
    }
    // Brings the state list, its label and the free state field in line with the kept codes
    // whenever the form is enabled; disabling changes nothing.
    void OnFrameEnable(void* data) override {
        if (data) ShowStateFields();
    }
    // The names sort differently in another language, so an old index may point at another entry.
    // The selection is therefore found again by its kept code.
    void OnFrameLanguageChanged(void*) override {
        FillCountries(false);
        FillStates();
        SelectCode(Child(NEW_COUNTRY), m_country, CountryCode);
        SelectCode(Child(NEW_STATE), m_state, ConstStateGetCode);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != NOTIFY_CHANGED) return;
        switch (notify.childCode) {
        case NEW_COUNTRY:
            // The three steps depend on their order: the kept code decides which state fields are
            // shown, and CheckAddress asks for the free state field only while that is shown.
            KeepCode(Child(NEW_COUNTRY), m_country, CountryCode);
            ShowStateFields();
            CheckAddress();
            break;
        case NEW_MONTH:
        case NEW_DAY:
        case NEW_YEAR:
            CheckBirth();
            CheckAddress();
            break;
        case NEW_STATE:
            KeepCode(Child(NEW_STATE), m_state, ConstStateGetCode);
            ShowStateFields();
            CheckAddress();
            break;
        case NEW_ADDRESS_1:
        case NEW_ADDRESS_2:
        case NEW_CITY:
        case NEW_POSTAL_CODE:
        case NEW_STATE_OTHER: CheckAddress(); break;
        case NEW_FIRST_NAME:
        case NEW_LAST_NAME:
            SetBit(NEW_BIT_NAMES,
                   FieldFilled(m_frameId, NEW_FIRST_NAME, 28) && FieldFilled(m_frameId, NEW_LAST_NAME, 28));
            break;
        case NEW_PHONE: CheckPhone(); break;
        case NEW_EMAIL: {
            // The validator writes its own version of the address to lowered, which isn't used
            // further; only its result 0 sets the bit. A text that ReadField refuses never reaches
            // it.
            char16_t email[EMAIL_READ + 1], lowered[EMAIL_READ + 1];
            SetBit(NEW_BIT_EMAIL, ReadField(m_frameId, NEW_EMAIL, EMAIL_READ, email) &&
                                      GmEmailValidate(lowered, email, arrsize(lowered), 0) == 0);
            break;
        }
        default: return;
        }
        Changed();
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(Child(CHILD_BORDER), {0, 0}, {layout.width, layout.height});
        Rows(layout.width, layout.height, false);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        measure.size[1] = Rows(measure.width, 0, true);
    }

    // Meant for a complete form: the checks aren't repeated and the results of ReadField are
    // ignored, so a refused text arrives empty. That can happen to the second address line, which
    // no rule looks at.
    void Collect(StoreAccountRequest* request) const {
        auto selection = [&](unsigned code) { return CtlDropListGetSelection(Child(code)); };
        // Indexes become values here: index 111 is 2011, month index 0 is January and day index 0
        // is the 1st. Without a selection the index is CTL_DROPLIST_INDEX_NULL and the sum means
        // nothing, which the birth rule excludes beforehand.
        request->birthYear = selection(NEW_YEAR) + FIRST_YEAR;
        request->birthMonth = selection(NEW_MONTH) + 1;
        request->birthDay = selection(NEW_DAY) + 1;
        request->option = CtlBtnGetChecked(Child(NEW_OPTION)) != 0;
        ReadField(m_frameId, NEW_FIRST_NAME, 28, request->firstName);
        ReadField(m_frameId, NEW_LAST_NAME, 28, request->lastName);
        ReadField(m_frameId, NEW_ADDRESS_1, 32, request->address1);
        ReadField(m_frameId, NEW_ADDRESS_2, 32, request->address2);
        ReadField(m_frameId, NEW_CITY, 28, request->city);
        // m_state keeps its last choice when the country changes away from the US, so outside the
        // US it is replaced by "Ot" and not sent on.
        StrCopy(request->stateCode, IsUs() ? m_state : u"Ot", arrsize(request->stateCode));
        request->stateOther[0] = 0;
        // A text typed before the field was hidden stays in the edit; the visibility test keeps it
        // out of the request.
        if (FrameIsShown(Child(NEW_STATE_OTHER))) ReadField(m_frameId, NEW_STATE_OTHER, 32, request->stateOther);
        StrCopy(request->countryCode, m_country, arrsize(request->countryCode));
        request->further[0] = 0;
        ReadField(m_frameId, NEW_POSTAL_CODE, 12, request->postalCode);
        ReadField(m_frameId, NEW_PHONE, 20, request->phone);
        ReadField(m_frameId, NEW_EMAIL, 64, request->email);
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    bool IsUs() const { return m_country[0] && SameCode(m_country, u"US"); }

    static OsTimeDesc Today() {
        OsTimeDesc today = {};
        OsTimeToLocalDesc(TimeGetFileTime(), &today);
        return today;
    }
    // The "__" entry comes only with withNone. The table is read up to the first index without a
    // code.
    void FillCountries(bool withNone) {
        FrameId list = Child(NEW_COUNTRY);
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        if (withNone) CtlDropListAddItem(list, TextEncodeId(TEXT_NO_COUNTRY), 0);
        for (unsigned country = 0; ConstCountryGetCode(country); ++country)
            CtlDropListAddItem(list, TextEncodeId(ConstCountryGetName(country)), country + 1);
    }
    void FillStates() {
        FrameId list = Child(NEW_STATE);
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        for (unsigned state = 0; ConstStateGetCode(state); ++state)
            CtlDropListAddItem(list, TextEncodeId(ConstStateGetName(state)), state);
    }
    static void SelectEntry(FrameId list, unsigned index) {
        if (index < CtlDropListGetCount(list))
            FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, (void*)(uintptr_t)index, nullptr);
    }
    // The entry of the kept code, else entry 1.
    static void SelectCode(FrameId list, const char16_t* kept, const char16_t* (*code)(unsigned data)) {
        unsigned count = CtlDropListGetCount(list);
        // With nothing kept the loop doesn't run at all and the fallback is taken. A null code
        // from the table is passed over.
        for (unsigned i = 0; kept[0] && i < count; ++i) {
            const char16_t* entry = code(CtlDropListGetItemData(list, i));
            if (entry && SameCode(entry, kept)) {
                SelectEntry(list, i);
                return;
            }
        }
        SelectEntry(list, 1);
    }
    // Stores the code of the selected entry. No selection, or an entry without a code, leaves an
    // empty string, which the other methods read as no choice.
    static void KeepCode(FrameId list, char16_t kept[3], const char16_t* (*code)(unsigned data)) {
        unsigned selection = CtlDropListGetSelection(list);
        const char16_t* entry =
            selection < CtlDropListGetCount(list) ? code(CtlDropListGetItemData(list, selection)) : nullptr;
        kept[0] = entry ? entry[0] : 0;
        kept[1] = entry ? entry[1] : 0;
        kept[2] = 0;
    }
    void ShowStateFields() {
        bool us = IsUs();
        FrameShow(Child(NEW_STATE), us);
        FrameShow(Child(NEW_LABEL_STATE), us);
        // The free text field needs both the US and the state code "Ot". For any other country it
        // is hidden even if "Ot" is still kept from before.
        FrameShow(Child(NEW_STATE_OTHER), us && m_state[0] && SameCode(m_state, u"Ot"));
        FrameInvalidate(m_frameId);
    }
    void CheckBirth() {
        unsigned month = CtlDropListGetSelection(Child(NEW_MONTH)), day = CtlDropListGetSelection(Child(NEW_DAY)),
                 year = CtlDropListGetSelection(Child(NEW_YEAR));
        // Has to come before the arithmetic below, which would treat the missing index as a
        // number.
        if (month == CTL_DROPLIST_INDEX_NULL || day == CTL_DROPLIST_INDEX_NULL || year == CTL_DROPLIST_INDEX_NULL) {
            SetBit(NEW_BIT_BIRTH, false);
            return;
        }
        OsTimeDesc today = Today();
        int birthMonth = (int)month + 1, birthDay = (int)day + 1;
        int age = today.year - (FIRST_YEAR + (int)year);
        // The difference of the years is one too high until this year's birthday. On 15 June 2024
        // a birth date of 16 June 2011 gives 13, less 1 is 12, and the rule fails; 15 June 2011
        // gives 13 and passes.
        if (birthMonth > today.month || (birthMonth == today.month && today.day < birthDay)) --age;
        SetBit(NEW_BIT_BIRTH, age >= LEAST_AGE);
    }
    void CheckAddress() {
        // The second address line is optional and isn't asked for. A free state text is required
        // only while its field is shown, and both an empty country and "__" count as none.
        bool filled = FieldFilled(m_frameId, NEW_ADDRESS_1, 32) && FieldFilled(m_frameId, NEW_POSTAL_CODE, 12) &&
                      FieldFilled(m_frameId, NEW_CITY, 28) &&
                      (!FrameIsShown(Child(NEW_STATE_OTHER)) || FieldFilled(m_frameId, NEW_STATE_OTHER, 32)) &&
                      m_country[0] && !SameCode(m_country, u"__");
        SetBit(NEW_BIT_ADDRESS, filled);
    }
    // Keeps the characters a phone number may hold, writing the field back when any went.
    void CheckPhone() {
        char16_t phone[PHONE_READ + 1], kept[PHONE_READ + 1];
        // The result can be ignored: a refused text comes back empty, has no digits and so clears
        // the bit.
        ReadField(m_frameId, NEW_PHONE, PHONE_READ, phone);
        unsigned length = 0, digits = 0;
        bool removed = false;
        for (const char16_t* c = phone; *c; ++c) {
            bool digit = *c >= u'0' && *c <= u'9';
            // "+1 (555) 123-4567" is kept whole and has 11 digits, enough for the rule; "555-1234"
            // is kept too, but its 7 digits fail.
            if (digit || StrChr(u" ()+-/X\\x", *c)) {
                kept[length++] = *c;
                digits += digit;
            } else {
                removed = true;
            }
        }
        kept[length] = 0;
        // Written back only when something was dropped. Should the write bring another changed
        // notification, that pass finds nothing to remove and ends here.
        if (removed) CtlEditSetText(Child(NEW_PHONE), kept);
        SetBit(NEW_BIT_PHONE, digits >= PHONE_DIGITS);
    }
    void SetBit(uint32_t bit, bool set) { m_bits = set ? m_bits | bit : m_bits & ~bit; }
    // Runs after the bits are updated. The parent gets 1 only when all five rules are met, and it
    // is told after each handled change, not just when the answer turns.
    void Changed() {
        ShowRules(m_frameId, NEW_RULES, NEW_RULE_COUNT, m_bits);
        FrameNotify(m_frameId, NOTIFY_CHANGED, (void*)(uintptr_t)(m_bits == NEW_COMPLETE), nullptr);
    }
    // One routine for measuring and layout, so that the height asked for is the height used. The
    // column is as wide as the widest label shown; hidden ones don't widen it.
    float Rows(float width, float height, bool measure) {
        float h = FrameGetTextHeight(m_frameId) / 2, column = 0;
        for (const Field& field : s_newFields)
            if (FrameIsShown(Child(field.code)))
                column = std::max(column, UiCtlLabeledEditGetLabelSize(Child(field.code)).x);
        for (unsigned label : {NEW_LABEL_COUNTRY, NEW_LABEL_BIRTH, NEW_LABEL_OPTION, NEW_LABEL_STATE})
            if (FrameIsShown(Child(label))) column = std::max(column, FrameGetPreferredSize(Child(label)).x);
        column = std::min(column, width / 2);
        // Layout starts half a text height below the top edge, measuring at 0, where y simply runs
        // negative by what the rows take.
        FormRows rows = {m_frameId, width, column, h, measure, measure ? 0 : height - h};
        rows.Labelled(NEW_LABEL_COUNTRY, {NEW_COUNTRY});
        rows.Labelled(NEW_LABEL_STATE, {NEW_STATE});
        for (unsigned code = NEW_FIRST_NAME; code <= NEW_POSTAL_CODE; ++code)
            rows.Field(code);
        rows.Field(NEW_STATE_OTHER);
        rows.Labelled(NEW_LABEL_BIRTH, {NEW_MONTH, NEW_DAY, NEW_YEAR});
        rows.Field(NEW_PHONE);
        rows.Field(NEW_EMAIL);
        rows.Labelled(NEW_LABEL_OPTION, {NEW_OPTION, NEW_OPTION_2});
        rows.Line(NEW_NOTE_1);
        rows.Line(NEW_NOTE_2);
        for (unsigned i = 0; i < NEW_RULE_COUNT; ++i)
            rows.Line(NEW_RULES + i);
        // The rows' sum plus the margin at the top; the gap after the last row is the one at the
        // bottom. Two rows of 20 with h = 8 leave y at -56 and give 64. Laid out in 64, they cover
        // 36 to 56 and 8 to 28.
        return -rows.y + h;
    }

    // Two characters and a terminator. Empty means nothing chosen yet, while "__" is the list's
    // own entry for no country; CheckAddress refuses both.
    char16_t m_country[3] = {};
    char16_t m_state[3] = {};
    // The met rules as NEW_BIT values; 0 at the start, so all of them begin as failed.
    uint32_t m_bits = 0;
};

// LOGIN_NAME to LOGIN_ANSWER_2 and the notes 7 to 10 are walked as ranges in Rows. The rule lines
// take 11 to 13, so nothing may follow LOGIN_RULES without leaving room for them.
enum : unsigned {
    LOGIN_CHECK = 1,
    LOGIN_NAME = 2,
    LOGIN_PASSWORD = 3,
    LOGIN_REPEAT = 4,
    LOGIN_ANSWER_1 = 5,
    LOGIN_ANSWER_2 = 6,
    LOGIN_NOTE_FIRST = 7,
    LOGIN_NOTE_LAST = 10,
    LOGIN_RULES = 11,
};
enum : uint32_t {
    LOGIN_BIT_NAME = 0x1,
    LOGIN_BIT_PASSWORD = 0x2,
    LOGIN_BIT_ANSWERS = 0x4,
    LOGIN_COMPLETE = 0x7,
};
// The READ values size the local buffers and are larger than what the edits take, 12 characters
// for the name and 13 for the password. The LEAST values are the rules themselves.
constexpr unsigned LOGIN_RULE_COUNT = 3, NAME_READ = 64, PASSWORD_READ = 16, NAME_LEAST = 5, PASSWORD_LEAST = 8,
                   ANSWER_LEAST = 3;
const Field s_loginFields[] = {
    {LOGIN_NAME, 34877, 0x300, 0x802000, 12},    {LOGIN_PASSWORD, 34878, 0x300, 0x1400000, 13},
    {LOGIN_REPEAT, 36098, 0x300, 0x1400000, 13}, {LOGIN_ANSWER_1, 34869, 0x300, 0x20000, 256},
    {LOGIN_ANSWER_2, 34870, 0x300, 0x20000, 32},
};
// The codes are LOGIN_NOTE_FIRST to LOGIN_NOTE_LAST written as numbers; the two have to change
// together.
const Text s_loginTexts[] = {
    {7, 40396, 0x8300},
    {8, 34873, 0x300},
    {9, 40395, 0x300},
    {10, 40394, 0x300},
};

// At least eight characters, a letter first and something other than a letter after it; the repeat equal
// without regard to ASCII case.
bool PasswordPasses(const char16_t* password, const char16_t* repeat) {
    unsigned length = StrLen(password);
    if (length < PASSWORD_LEAST || !IsAsciiLetter(password[0])) return false;
    bool other = false;
    for (unsigned i = 1; i < length; ++i)
        other |= !IsAsciiLetter(password[i]);
    if (!other) return false;
    // Both texts are walked in step up to the common terminator. A shorter or longer repeat
    // differs where one of them ends, so neither is read past its end. "abcdefg1" with "ABCDEFG1"
    // passes; "abcdefgh" was already turned down above for having letters only.
    for (unsigned i = 0;; ++i) {
        if (AsciiLower(password[i]) != AsciiLower(repeat[i])) return false;
        if (!password[i]) return true;
    }
}

// Works like CCreateNew with three rules, except that it keeps no text or code of its own and
// stays quiet while it is disabled.
class CCreateLogin : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameId border = FrameCreate(m_frameId, 0x300, CHILD_BORDER, UiCtlBorderProc, 0, nullptr);
        FrameSetMouseFlags(border, 0, 0xFFFFFFFF);
        FrameId check = FrameCreate(m_frameId, 0x10300, LOGIN_CHECK, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetCodedText(check, TextEncodeId(40397));
        for (const Field& field : s_loginFields)
            CreateField(m_frameId, field);
        for (const Text& text : s_loginTexts)
            CreateText(m_frameId, text);
        CreateRules(m_frameId, LOGIN_RULES, {36300, 36301, 36302});
        // m_bits is still 0, so all three lines start with the failed mark. Unlike the other form,
        // this one doesn't notify its parent on creation.
        ShowRules(m_frameId, LOGIN_RULES, LOGIN_RULE_COUNT, m_bits);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != NOTIFY_CHANGED) return;
        switch (notify.childCode) {
        case LOGIN_NAME: {
            char16_t name[NAME_READ + 1];
            bool read = ReadField(m_frameId, LOGIN_NAME, NAME_READ, name);
            // At least five characters with an ASCII letter first: "abc12" passes, "1abcd" and
            // "abcd" don't.
            SetBit(LOGIN_BIT_NAME, read && StrLen(name) >= NAME_LEAST && IsAsciiLetter(name[0]));
            break;
        }
        case LOGIN_PASSWORD:
        case LOGIN_REPEAT: {
            char16_t password[PASSWORD_READ + 1], repeat[PASSWORD_READ + 1];
            bool read = ReadField(m_frameId, LOGIN_PASSWORD, PASSWORD_READ, password);
            // The read stands before && read so that the second field is read even after the first
            // was refused; each bad field then gets its own log line.
            read = ReadField(m_frameId, LOGIN_REPEAT, PASSWORD_READ, repeat) && read;
            SetBit(LOGIN_BIT_PASSWORD, read && PasswordPasses(password, repeat));
            break;
        }
        case LOGIN_ANSWER_1:
        case LOGIN_ANSWER_2: {
            char16_t first[256 + 1], second[32 + 1];
            bool read = ReadField(m_frameId, LOGIN_ANSWER_1, 256, first);
            read = ReadField(m_frameId, LOGIN_ANSWER_2, 32, second) && read;
            // The two answers have different rules: the first needs three characters, the second
            // only has to be filled.
            SetBit(LOGIN_BIT_ANSWERS, read && StrLen(first) >= ANSWER_LEAST && second[0]);
            break;
        }
        default: return;
        }
        // While the form is disabled the bits still follow the fields, but neither the rule lines
        // nor the parent hear of it.
        if (!FrameIsEnabled(m_frameId)) return;
        ShowRules(m_frameId, LOGIN_RULES, LOGIN_RULE_COUNT, m_bits);
        FrameNotify(m_frameId, NOTIFY_CHANGED, (void*)(uintptr_t)(m_bits == LOGIN_COMPLETE), nullptr);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(FrameGetChild(m_frameId, CHILD_BORDER), {0, 0}, {layout.width, layout.height});
        Rows(layout.width, layout.height, false);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        measure.size[1] = Rows(measure.width, 0, true);
    }

    // Writes other members of the request than CCreateNew's Collect does, so both forms can fill
    // the same request in either order. The repeated password isn't passed on.
    void Collect(StoreAccountRequest* request) const {
        ReadField(m_frameId, LOGIN_NAME, 36, request->loginName);
        ReadField(m_frameId, LOGIN_PASSWORD, 16, request->password);
        ReadField(m_frameId, LOGIN_ANSWER_1, 256, request->answer1);
        ReadField(m_frameId, LOGIN_ANSWER_2, 32, request->answer2);
        request->loginChecked = CtlBtnGetChecked(FrameGetChild(m_frameId, LOGIN_CHECK)) != 0;
    }

private:
    void SetBit(uint32_t bit, bool set) { m_bits = set ? m_bits | bit : m_bits & ~bit; }
    float Rows(float width, float height, bool measure) {
        float h = FrameGetTextHeight(m_frameId) / 2, column = 0;
        for (const Field& field : s_loginFields)
            if (FrameIsShown(FrameGetChild(m_frameId, field.code)))
                column = std::max(column, UiCtlLabeledEditGetLabelSize(FrameGetChild(m_frameId, field.code)).x);
        // The column counts field labels only; the check button and the notes use the whole width.
        // Start and result follow the same scheme as in the other form.
        FormRows rows = {m_frameId, width, std::min(column, width / 2), h, measure, measure ? 0 : height - h};
        rows.Line(LOGIN_NOTE_FIRST);
        rows.Line(LOGIN_CHECK);
        for (unsigned code = LOGIN_NAME; code <= LOGIN_ANSWER_2; ++code)
            rows.Field(code);
        // The first note stands at the top, above the check button, so the loop for the others
        // begins one code later.
        for (unsigned code = LOGIN_NOTE_FIRST + 1; code <= LOGIN_NOTE_LAST; ++code)
            rows.Line(code);
        for (unsigned i = 0; i < LOGIN_RULE_COUNT; ++i)
            rows.Line(LOGIN_RULES + i);
        return -rows.y + h;
    }

    uint32_t m_bits = 0;
};

template <class Form> unsigned FormProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Collecting needs the instance, so both the parameter and what it points at must be set
    // before UiCtlInstanceGet is used; otherwise the message goes on to the general procedure.
    // With this message, data has to point at a StoreAccountRequest.
    if (hdr->msgId == STORE_ACCOUNT_MSG_COLLECT && hdr->param && *hdr->param) {
        static_cast<Form*>(UiCtlInstanceGet(*hdr))->Collect((StoreAccountRequest*)data);
        return 0;
    }
    return UiCtlInstanceProc<Form>(hdr, data, result);
}

} // namespace

unsigned StoreCreateNewProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FormProc<CCreateNew>(hdr, data, result);
}

unsigned StoreCreateLoginProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FormProc<CCreateLogin>(hdr, data, result);
}
