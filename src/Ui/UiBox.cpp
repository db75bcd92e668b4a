/*
 * Turns error codes and the network client's error records into coded texts and shows them in
 * message boxes. A record passes through a bounds-checked reader into a set of fields, from which
 * the source and code choose the text; the code then chooses the box's procedure. A box is a frame
 * that covers its parent and holds one dialog as child 0; it translates the dialog's button
 * notifications into its own, tells its parent and destroys itself. The dialog shown during a
 * network wait and the prompt to log in again are built on the same pieces.
 */
#include "Ui/UiBox.h"

#include <cstddef>
#include <iterator>

#include "Base/Os/Linux/Exe/ExeAddr.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Pref/Pref.h"
#include "Ui/Account/Act.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Ui.h"

namespace {

// Class messages of the skinned message box: its text and the labels of buttons 2 and 5.
enum : unsigned {
    // The offsets from FRAME_MSG_EX must agree with the ones the dialog class answers to.
    BOX_MSG_SET_TEXT = FRAME_MSG_EX + 2,
    BOX_MSG_BUTTON_LABEL = FRAME_MSG_EX + 3,
    BOX_MSG_FIRST_LABEL = FRAME_MSG_EX + 7,
};

// The numbers in braces are the argument numbers passed to TextEncode, which the texts refer to.
enum : TextStringId {
    TEXT_OK = 23,
    TEXT_CANCEL = 24,
    TEXT_NET_WAIT = 342,
    TEXT_ERROR_WITH_CODE = 1240, // {10: the text, 8: the code}
    TEXT_ERROR_GENERAL = 1272,
    TEXT_ERROR_WITH_ADDRESS = 1241,    // {10: the text, 11: the address}
    TEXT_ERROR_WITH_ADDRESSES = 38864, // {10: the text, 11: the server's address, 12: the game server's}
    TEXT_TERRITORY = 1295,             // {10: the territory, 11: text 17}
    TEXT_TERRITORY_AT = 1296,          // {10: the territory, 11: the address, 12: text 17}
    TEXT_TERRITORY_REGION = 17,
    TEXT_DURATION_NONE = 1271,
    TEXT_GAME_FULL = 1289,
    TEXT_GAME_FULL_FLAGGED = 1290,
};

// The one code that gets the box with two buttons; UiErrorBoxCreateWithText also shows it without
// its number.
constexpr uint32_t ERROR_CONFIRM = 104;
constexpr uint32_t ERROR_WIDE = 227;

constexpr unsigned BOX_STYLE = (unsigned)FRAME_STYLE_FILL_PARENT | FRAME_STYLE_TOPLEVEL;
constexpr unsigned BOX_STYLE_PLAIN = FRAME_STYLE_FILL_PARENT; // the name error and re-authentication boxes
// This bit and the next are the box's own: UiMessageBoxCreate sets them from its flags, and the
// box reads them back at creation to choose the inner dialog's style.
constexpr unsigned BOX_STYLE_NO_ICON = 0x1000;
constexpr unsigned BOX_STYLE_WIDE = 0x2000;
constexpr unsigned INNER_STYLE = DLG_MSG_STYLE_KEEP_OPEN | DLG_MSG_STYLE_ICON_0 | DLG_MSG_STYLE_BTN_SET_A;
constexpr unsigned REAUTH_DIALOG_STYLE = (unsigned)FRAME_STYLE_MODAL | FRAME_STYLE_TOPLEVEL;
constexpr unsigned INNER_STYLE_TWO_BUTTONS = DLG_MSG_STYLE_ICON_1 | DLG_MSG_STYLE_BTN_SET_A | DLG_MSG_STYLE_BTN_THIRD;

// The links of a box's text open these addresses (link 1 first).
constexpr unsigned LINK_URLS[] = {17, 8, 37, 13, 14, 16, 18, 11, 12};

// The table is searched from the front and the first match wins. A code that is not listed gets
// TEXT_ERROR_GENERAL.
struct CodeText {
    uint32_t code;
    TextStringId text;
    TextStringId argument; // argument 10 of the text, 0: none
};
constexpr CodeText CODE_TEXTS[] = {
    {3, 1262, 0},    {4, 1262, 0},    {5, 1258, 0},    {6, 1255, 0},        {7, 1257, 0},    {9, 1283, 0},
    {10, 1262, 0},   {11, 1265, 0},   {12, 1256, 0},   {13, 1262, 0},       {15, 1262, 0},   {16, 1262, 0},
    {17, 1279, 0},   {19, 1262, 0},   {20, 1262, 0},   {24, 1262, 0},       {26, 1264, 0},   {34, 1302, 0},
    {35, 1282, 0},   {40, 1262, 0},   {41, 1266, 0},   {42, 1262, 0},       {43, 1267, 0},   {44, 1268, 0},
    {45, 1271, 0},   {46, 1262, 0},   {47, 1281, 0},   {48, 1262, 0},       {49, 1263, 0},   {50, 1262, 0},
    {56, 1262, 0},   {57, 1262, 0},   {58, 79601, 0},  {72, 1262, 0},       {93, 1284, 0},   {94, 1299, 0},
    {95, 1300, 0},   {102, 1244, 0},  {103, 1243, 0},  {104, 1246, 0},      {105, 1247, 0},  {107, 1254, 0},
    {109, 1262, 0},  {116, 1288, 0},  {119, 1250, 0},  {120, 1248, 0},      {121, 1249, 0},  {122, 1251, 0},
    {125, 1297, 0},  {126, 1298, 0},  {127, 1262, 0},  {128, 81872, 81862}, {133, 1245, 0},  {140, 1306, 0},
    {141, 1305, 0},  {164, 1259, 0},  {165, 1260, 0},  {167, 31413, 31412}, {180, 61773, 0}, {181, 41983, 0},
    {186, 47358, 0}, {207, 59815, 0}, {223, 81475, 0}, {241, 1262, 0},      {247, 99707, 0}, {253, 79604, 0},
};

// The texts of error codes that differ by the error's source; withText: the record's text is argument 7.
struct SourceText {
    uint16_t source;
    uint16_t code;
    TextStringId text;
    TextStringId argument; // argument 10 of the text, 0: none
    bool withText;
};
// Searched before CODE_TEXTS, and a pair that is missing falls back to it. Code 21 from source 14
// gives text 1277 with the record's text; from source 37 it is in neither table and ends as the
// general text.
constexpr SourceText SOURCE_TEXTS[] = {
    {13, 22, 1270, 0, true},        {14, 18, 1280, 0, false},       {14, 21, 1277, 0, true},
    {14, 32, 1261, 0, false},       {14, 128, 81872, 81862, false}, {14, 224, 81871, 0, false},
    {14, 225, 81873, 81864, false}, {14, 226, 82873, 0, false},     {14, 227, 89055, 0, false},
    {14, 244, 99708, 0, true},      {14, 249, 1272, 0, false},      {14, 250, 79602, 0, false},
    {14, 252, 79603, 0, false},     {16, 22, 1270, 0, true},        {16, 70, 1252, 0, false},
    {18, 21, 1277, 0, true},        {18, 67, 1278, 0, true},        {18, 68, 1269, 0, false},
    {29, 33, 1291, 0, false},       {37, 25, 1273, 0, true},        {37, 29, 1274, 0, true},
    {37, 31, 1275, 0, true},        {203, 25, 1273, 0, true},       {203, 29, 1274, 0, true},
    {203, 31, 1275, 0, true},       {203, 232, 88054, 0, true},     {203, 235, 87738, 0, true},
};

struct KeyText {
    uint32_t key;
    TextStringId text;
};
// Answers the first entry's text for the key, or otherwise. Callers that pass 0 as otherwise use
// it to mean not found, so no entry may have text 0.
template <size_t N> TextStringId Find(const KeyText (&table)[N], uint32_t key, TextStringId otherwise) {
    for (const KeyText& entry : table)
        if (entry.key == key) return entry.text;
    return otherwise;
}

// A ban or suspension of a year or more does not count its hours.
constexpr unsigned DURATION_HOURS_PERMANENT = 8760;
constexpr KeyText DURATION_PERMANENT_TEXTS[] = {
    {4, 1315},  {5, 1309},   {6, 1308},   {7, 1307},   {16, 1311},  {17, 1312},  {18, 1313},
    {19, 1314}, {20, 81870}, {26, 81875}, {27, 81874}, {29, 88053}, {30, 88053},
};
// Kinds missing here get text 1323, and kinds missing from the table above get 1310.
constexpr KeyText DURATION_HOURS_TEXTS[] = {
    {1, 1319},  {2, 1321},  {4, 1322},  {5, 1318},   {6, 1317},   {7, 1316},   {10, 1320},
    {12, 1324}, {13, 1325}, {14, 1326}, {15, 1327},  {16, 1328},  {17, 1329},  {18, 1330},
    {19, 1331}, {21, 1333}, {22, 1334}, {28, 85985}, {29, 88053}, {30, 88053},
};
constexpr uint32_t DURATION_KIND_WITH_NAME = 25; // 79423 names text 81877 beside the hours

// The services' detail codes map onto runs of consecutive texts.
struct DetailRun {
    // Both ends are included. Detail 1003 lies in the run from 1001, whose first text is 39379,
    // and gets 39379 + 2 = 39381. A new run must not overlap an earlier one, which would win.
    uint16_t first, last;
    TextStringId text; // of the first
};
constexpr DetailRun DETAIL_TEXTS[] = {
    {1001, 1008, 39379}, {1009, 1009, 39388}, {1010, 1021, 39389}, {1022, 1022, 38529}, {1023, 1032, 39401},
    {1036, 1049, 39411}, {1051, 1071, 39425}, {1072, 1072, 40463}, {1073, 1078, 39446}, {1079, 1079, 38534},
    {1080, 1080, 38535}, {1081, 1082, 39452}, {1083, 1087, 39372}, {1088, 1089, 39454}, {1090, 1090, 39377},
    {1091, 1092, 39456}, {1093, 1093, 39378}, {1094, 1110, 39458}, {1111, 1111, 39387}, {1112, 1125, 39475},
    {1126, 1126, 40833}, {1129, 1129, 78168}, {1131, 1131, 38529}, {1132, 1132, 77601}, {1133, 1133, 77643},
    {1175, 1175, 58887}, {1187, 1187, 68153}, {1188, 1188, 77602}, {1189, 1189, 81086}, {1190, 1203, 81326},
    {1204, 1204, 81088}, {1205, 1238, 81340}, {1239, 1239, 81089}, {1240, 1240, 81090}, {1241, 1252, 81374},
    {1253, 1253, 81091}, {1254, 1255, 81386}, {1256, 1256, 81092}, {1257, 1257, 81093}, {1258, 1288, 81388},
    {1289, 1289, 81094}, {1290, 1296, 81419}, {1297, 1297, 81095}, {1298, 1322, 81426}, {1323, 1323, 81096},
    {1324, 1338, 81451}, {1339, 1339, 81087}, {1340, 1346, 81466},
};
// These codes have one text each and ignore the detail code.
constexpr KeyText SERVICE_TEXTS[] = {{173, 40825}, {174, 41252}};

// Sources without an event of the network client.
enum : unsigned {
    SOURCE_SERVER_TEXT = 13,
    SOURCE_SERVER = 22,
};
enum : uint32_t {
    ERROR_SERVER_LOST = 7, // may name the game server beside the server
    ERROR_TERRITORY = 8,
    ERROR_REAUTH = 14,
    ERROR_GAME_FULL = 19, // its flag word chooses the text
    ERROR_DURATION = 45,
    ERROR_SERVICE_DETAILED = 175, // and 179: the text is the detail code's
    ERROR_SERVICE_DETAILED_2 = 179,
};
// The codes for which a name error box puts the name into the text.
constexpr KeyText NAME_TEXTS[] = {{25, 1273}, {29, 1274}, {31, 1275}};
// A text that shows its parameter 7 as it stands; it makes a coded string out of plain characters.
constexpr TextStringId TEXT_LITERAL = 8;
constexpr unsigned PARAM_NUMBER = 1, PARAM_TEXT = 7, PARAM_CODED = 10;

// What an error record holds, read field by field within its bytes: a short record reads as not Ok().
class RecordReader {
public:
    // A null record counts as empty, so the first read fails instead of touching memory.
    RecordReader(const void* record, unsigned bytes) : m_at((const uint8_t*)record), m_left(record ? bytes : 0) {}
    bool Ok() const { return m_ok; }
    // Puts a little-endian value together from its last byte down, whatever the record's
    // alignment: the bytes 2D 00 00 00 give 45. A failed read gives 0. At most 4 bytes fit the
    // result.
    uint32_t Word(unsigned bytes) {
        uint32_t value = 0;
        if (const uint8_t* at = Take(bytes))
            for (unsigned i = bytes; i--;)
                value = value << 8 | at[i];
        return value;
    }
    // Passes over fields the box does not read.
    void Skip(unsigned bytes) { Take(bytes); }
    // Leaves the address untouched when the record is too short, so the caller must have cleared
    // it.
    void Address(IoAddress* address) {
        if (const uint8_t* at = Take(sizeof *address)) MemCopy(address, at, sizeof *address);
    }
    // A text field of that many units, or of the rest of the record with 0; cut to out's chars - 1.
    void Text(char16_t* out, unsigned chars, unsigned units) {
        // An odd last byte is left over: 5 remaining bytes give 2 units. With fewer than 2 bytes
        // remaining, units stays 0 and the read fails.
        if (!units) units = m_left / 2;
        // Takes the whole field even when out holds less, so that the next read starts at the next
        // field.
        const uint8_t* at = Take(units * 2);
        unsigned n = 0;
        // Stops at a zero unit, at the field's end or with one place left for the terminator;
        // after a failed read it does not run, and out becomes empty.
        for (; at && n < units && n + 1 < chars; ++n) {
            out[n] = (char16_t)(at[2 * n] | at[2 * n + 1] << 8);
            if (!out[n]) break;
        }
        out[n] = 0;
        if (!TextIsLiteral(out)) out[0] = 0; // a text parameter takes no control characters
    }

private:
    const uint8_t* Take(unsigned bytes) {
        // A failure sticks: later reads fail too, so checking Ok() once after the last read is
        // enough. A length of 0 is a failure as well.
        if (!m_ok || !bytes || bytes > m_left) return m_ok = false, nullptr;
        const uint8_t* at = m_at;
        m_at += bytes;
        m_left -= bytes;
        return at;
    }

    const uint8_t* m_at;
    unsigned m_left;
    bool m_ok = true;
};

// Code 0 is the child code under which the box's dialog is created. The answer may be null.
FrameId Inner(FrameId box) {
    return FrameGetChild(box, 0);
}

// The skinned message dialog inside a box, its first button labelled; the second button's label when it has one.
FrameId CreateInner(FrameId box, unsigned style, const CodedString* text, TextStringId first, TextStringId second) {
    // The class receives the address of the text pointer, not the pointer. That address is this
    // function's own parameter and ends with the call, so the dialog has to read it while it is
    // being created.
    FrameId dialog = FrameCreate(box, style, 0, UiCtlDlgMsgProc, (uintptr_t)&text, nullptr);
    FrameAddClass(dialog, UiCtlDlgProc, 0);
    FrameSendMsg(dialog, BOX_MSG_FIRST_LABEL, (void*)TextEncodeId(first), nullptr);
    if (second) FrameSendMsg(dialog, BOX_MSG_BUTTON_LABEL, (void*)TextEncodeId(second), nullptr);
    return dialog;
}

// The create message's data points to the value given to FrameCreate, which for a box is the text
// pointer itself; hence the one dereference.
const CodedString* CreateText(void* data) {
    return (const CodedString*)*(const uintptr_t*)data;
}

// The box covers its parent and holds its dialog in the middle, at the size the dialog measures.
void LayOutInner(FrameId box, const FrameMsgLayout& layout) {
    MathRect margins = {0, 0, layout.width, layout.height};
    if (FrameId inner = Inner(box)) FrameSetMargins(inner, CENTER, &margins, nullptr);
}

// Tells the parent, then closes the box unless the parent closed it already.
void Close(FrameId box, unsigned notifyId) {
    if (notifyId) FrameNotify(box, notifyId, nullptr, nullptr);
    // The notification may run code of the parent that destroys the box, so the frame is tested
    // again here. Callers must not use the box after this function.
    if (FrameIsValid(box)) FrameDestroy(box);
}

// The box with one button. It creates its dialog, keeps it centred, passes activation on to it and
// opens the links of its text.
unsigned UiMessageBoxProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId box = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        unsigned style = INNER_STYLE;
        if (FrameTestStyles(box, BOX_STYLE_NO_ICON)) style &= ~DLG_MSG_STYLE_ICON_0;
        if (FrameTestStyles(box, BOX_STYLE_WIDE)) style |= DLG_MSG_STYLE_WIDE;
        CreateInner(box, style, CreateText(data), TEXT_OK, 0);
        break;
    }
    case FRAME_MSG_ACTIVATE:
        // Data is null when the box loses activation, and the dialog may not exist yet.
        if (data && Inner(box)) FrameActivate(Inner(box));
        break;
    case FRAME_MSG_LAYOUT: LayOutInner(box, *(const FrameMsgLayout*)data); break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != 0) break;
        if (notify.notifyId == DLG_MSG_NOTIFY_LINK) {
            uintptr_t link = (uintptr_t)notify.data;
            // Links count from 1, so link 3 opens address 37. Link 0 and numbers past the table
            // are ignored.
            if (link >= 1 && link <= std::size(LINK_URLS)) UrlOpenId(LINK_URLS[link - 1]);
        } else if (notify.notifyId == DLG_MSG_NOTIFY_BTN_5) {
            Close(box, UI_BOX_NOTIFY_OK);
            // Returns without the default procedure, because the box may no longer exist.
            return 0;
        }
        break;
    }
    }
    return FrameDefProc(hdr, data, result);
}

unsigned UiConfirmBoxProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId box = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE)
        CreateInner(box, INNER_STYLE_TWO_BUTTONS, CreateText(data), TEXT_OK, TEXT_CANCEL);
    if (hdr->msgId == FRAME_MSG_LAYOUT) LayOutInner(box, *(const FrameMsgLayout*)data);
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Button 5 carries the OK label but reports CONFIRM, while button 2, Cancel, reports OK. A
        // parent must take only CONFIRM as consent.
        if (notify.notifyId == DLG_MSG_NOTIFY_BTN_5) return Close(box, UI_BOX_NOTIFY_CONFIRM), 0;
        if (notify.notifyId == DLG_MSG_NOTIFY_BTN_2) return Close(box, UI_BOX_NOTIFY_OK), 0;
    }
    return FrameDefProc(hdr, data, result);
}

// The re-authentication dialog tells 7 once logged in again and 8 when cancelled: the parent hears them swapped.
unsigned UiReauthBoxProc(const FrameMsgHdr* hdr, void* data, void* result) {
    enum : unsigned { REAUTH_DONE = 7, REAUTH_CANCELLED = 8 };
    FrameId box = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // Created as child 0 like the other boxes' dialogs, which the notification tests below
        // depend on.
        FrameId dialog = FrameCreate(box, REAUTH_DIALOG_STYLE, 0, ActDlgAuthProc, 0, nullptr);
        FrameAddClass(dialog, UiCtlDlgProc, 0);
    }
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == 0 && notify.notifyId == REAUTH_DONE) return Close(box, UI_BOX_NOTIFY_CONFIRM), 0;
        if (notify.childCode == 0 && notify.notifyId == REAUTH_CANCELLED) return Close(box, UI_BOX_NOTIFY_OK), 0;
    }
    return FrameDefProc(hdr, data, result);
}

// Code 58 gets the plain box, not the update box: this client never updates itself, and the network client's 58 is
// a server it could not reach, which an update would not mend.
FrameProc ProcForCode(uint32_t errorCode) {
    if (errorCode == ERROR_CONFIRM) return UiConfirmBoxProc;
    return UiMessageBoxProc;
}

// Pads the code to three digits, so 7 shows as 007; longer numbers, such as the seven digits of a
// detailed service error, show in full.
const CodedString* WithCode(const CodedString* text, uint32_t errorCode) {
    char16_t number[16];
    StrPrintf(number, std::size(number), u"%03d", (int)errorCode);
    return TextEncode(TEXT_ERROR_WITH_CODE, 10, text, 8, number, 0);
}

// A null address and one whose bytes are all zero both count as none. ErrorFields starts with a
// zero address, so a field that was not read also counts.
bool IsNone(const IoAddress* address) {
    static const IoAddress s_none = {};
    return !address || MemCmp(address, &s_none, sizeof s_none) == 0;
}

const CodedString* AddressText(const IoAddress* address) {
    char16_t text[32];
    IoAddrToString(address, text, std::size(text), 1);
    return TextEncode(TEXT_LITERAL, PARAM_TEXT, text, 0);
}

// With the server's address; a lost connection also names the game server when it is another.
const CodedString* UiErrorTextWithAddress(const CodedString* text, uint32_t errorCode, const IoAddress* address) {
    IoAddress game = {};
    // For other codes game stays zero and is never named.
    if (errorCode == ERROR_SERVER_LOST) MissionCliGetServerAddr(&game);
    bool hasServer = !IsNone(address);
    // The game server is named only when it differs from the server. If both are the same one
    // address appears, and if only the game server is known it takes the single place.
    bool hasGame = !IsNone(&game) && (!hasServer || IoAddrCompare(address, &game) != 0);
    if (hasServer && hasGame)
        return TextEncode(TEXT_ERROR_WITH_ADDRESSES, 10, text, 11, AddressText(address), 12, AddressText(&game), 0);
    if (hasServer || hasGame)
        return TextEncode(TEXT_ERROR_WITH_ADDRESS, 10, text, 11, AddressText(hasServer ? address : &game), 0);
    return text;
}

const CodedString* UiErrorTextTerritory(int territory, const IoAddress* address) {
    const CodedString* name = TextEncodeId(UiGetTerritoryTextId(territory));
    const CodedString* region = TextEncodeId(TEXT_TERRITORY_REGION);
    // The two texts number their arguments differently: the region is 11 without an address and 12
    // with one.
    if (IsNone(address)) return TextEncode(TEXT_TERRITORY, 10, name, 11, region, 0);
    return TextEncode(TEXT_TERRITORY_AT, 10, name, 11, AddressText(address), 12, region, 0);
}

// Starts zeroed, so fields that a source does not carry read as zero, empty or no address in the
// code that chooses the text.
struct ErrorFields {
    uint32_t code = 0;
    char16_t text[NET_TEXT_CHARS + 1] = {};
    IoAddress address = {};
    int32_t territory = 0;
    int32_t diagnostics[4] = {}; // i16, u16, u16, i16
    uint32_t minutes = 0, kind = 0, flag = 0, detail = 0;
};

// Reads the source's fields after the code; answers the address to show, or null for none.
const IoAddress* ReadFields(unsigned source, RecordReader* record, ErrorFields* f) {
    // Each case reads in the order of the record's layout, with the code already taken. Swapping
    // two reads or dropping one shifts the fields that follow.
    switch (source) {
    case SOURCE_SERVER_TEXT:
        record->Text(f->text, std::size(f->text), NET_TEXT_CHARS);
        record->Address(&f->address);
        return &f->address;
    case NET_EVENT_LOGIN:
        // The offset counts from the start of the record, but the reader already stands behind the
        // code, so the code's size is subtracted.
        record->Skip(offsetof(NetLoginResult, accountName) - sizeof f->code);
        record->Text(f->text, std::size(f->text), NET_ACCOUNT_NAME_CHARS);
        record->Address(&f->address);
        f->territory = (int32_t)record->Word(4);
        // The cast restores the sign: the word FFFF becomes -1. The two in the middle stay between
        // 0 and 65535.
        f->diagnostics[0] = (int16_t)record->Word(2);
        f->diagnostics[1] = (int32_t)record->Word(2);
        f->diagnostics[2] = (int32_t)record->Word(2);
        f->diagnostics[3] = (int16_t)record->Word(2);
        f->minutes = record->Word(4);
        f->kind = record->Word(4);
        // Replaced after the read, so the texts that quote the record's text show asterisks and
        // not the name.
        if (PrefGetFlag(PREF_FLAG_HIDE_ACCOUNT_NAME)) StrCopy(f->text, u"********", std::size(f->text));
        return &f->address;
    case NET_EVENT_ACCOUNT_CHANGE_NAME:
    case NET_EVENT_ACCOUNT_RESET_PASS:
    case NET_EVENT_CHARACTER_RENAME:
    // The name fills the rest of the record, so an empty rest makes the record count as too short.
    case NET_EVENT_CHARACTER_PAID_RENAME: record->Text(f->text, std::size(f->text), 0); return nullptr;
    case NET_EVENT_GAME_REQUEST:
        f->flag = record->Word(4);
        record->Address(&f->address);
        return &f->address;
    case NET_EVENT_GAME_CONNECT:
        // This word and the next are read only to reach the address.
        record->Word(4);
        record->Word(4);
        record->Address(&f->address);
        return &f->address;
    case NET_EVENT_CHARACTER_SELECT:
        record->Skip(offsetof(NetCharacterSelectResult, serverAddress) - sizeof f->code);
        record->Address(&f->address);
        return &f->address;
    case SOURCE_SERVER:
    case NET_EVENT_PLATFORM_LINK_END: record->Address(&f->address); return &f->address;
    // The store's start posts its result alone: no detail follows.
    case NET_EVENT_SHOP_CHECKOUT: f->detail = record->Word(4); return nullptr;
    }
    // For sources not listed only the code is read, and no address is shown.
    return nullptr;
}

// The text of a code that the source words its own way, else the code's own.
const CodedString* SourceCodeText(unsigned source, const ErrorFields& f) {
    for (const SourceText& entry : SOURCE_TEXTS) {
        if (entry.source != source || entry.code != f.code) continue;
        // Tested before the argument, so an entry with both would show only the record's text.
        if (entry.withText) return TextEncode(entry.text, PARAM_TEXT, f.text, 0);
        if (entry.argument) return TextEncode(entry.text, PARAM_CODED, TextEncodeId(entry.argument), 0);
        return TextEncodeId(entry.text);
    }
    return UiErrorTextForCode(f.code);
}

// The dialog starts hidden; the timer set at its creation shows it.
constexpr unsigned NET_WAIT_STYLE = (unsigned)FRAME_STYLE_HIDDEN | DLG_MSG_STYLE_BTN_THIRD | DLG_MSG_STYLE_KEEP_OPEN;
constexpr unsigned NET_WAIT_TIMER = 0;
constexpr float NET_WAIT_SHOW_SECONDS = 3.0f;

} // namespace

// The flag first leaves out the icon and second makes the dialog wide.
FrameId UiMessageBoxCreate(FrameId parent, unsigned childCode, const CodedString* text, bool first, bool second) {
    unsigned style = BOX_STYLE | (first ? BOX_STYLE_NO_ICON : 0) | (second ? BOX_STYLE_WIDE : 0);
    return FrameCreate(parent, style, childCode, UiMessageBoxProc, (uintptr_t)text, nullptr);
}

const CodedString* UiErrorTextForCode(uint32_t errorCode) {
    for (const CodeText& entry : CODE_TEXTS) {
        if (entry.code != errorCode) continue;
        return entry.argument ? TextEncode(entry.text, 10, TextEncodeId(entry.argument), 0) : TextEncodeId(entry.text);
    }
    return TextEncodeId(TEXT_ERROR_GENERAL);
}

const CodedString* UiErrorTextDuration(uint32_t minutes, uint32_t kind) {
    if (!minutes) return TextEncodeId(TEXT_DURATION_NONE);
    // Rounds up to whole hours: 60 minutes give 1 and 61 give 2. Thus 525540 minutes still count
    // as 8759 hours, while one minute more reaches 8760 and gets a permanent text.
    unsigned hours = minutes / 60 + (minutes % 60 != 0);
    if (hours >= DURATION_HOURS_PERMANENT) return TextEncodeId(Find(DURATION_PERMANENT_TEXTS, kind, 1310));
    // Tested after the permanent case, so a long duration of this kind gets the default text 1310
    // without hours.
    if (kind == DURATION_KIND_WITH_NAME)
        return TextEncode(79423, PARAM_CODED, TextEncodeId(81877), PARAM_NUMBER, hours, 0);
    return TextEncode(Find(DURATION_HOURS_TEXTS, kind, 1323), PARAM_NUMBER, hours, 0);
}

// Answers the text and, in shown, the number to display with it: normally the code, but for the
// two detailed codes the code followed by four digits of detail. Code 175 with detail 1003 shows
// 1751003 and text 39381.
const CodedString* UiErrorTextService(uint32_t errorCode, uint32_t detail, uint32_t* shown) {
    *shown = errorCode;
    if (TextStringId text = Find(SERVICE_TEXTS, errorCode, 0)) return TextEncodeId(text);
    if (errorCode != ERROR_SERVICE_DETAILED && errorCode != ERROR_SERVICE_DETAILED_2)
        return UiErrorTextForCode(errorCode);
    *shown = errorCode * 10000 + detail;
    for (const DetailRun& run : DETAIL_TEXTS)
        if (detail >= run.first && detail <= run.last) return TextEncodeId(run.text + (detail - run.first));
    // A detail in a gap between the runs, such as 1033, keeps the combined number but gets the
    // code's own text.
    return UiErrorTextForCode(errorCode);
}

FrameId UiErrorBoxCreateForCode(FrameId parent, unsigned childCode, uint32_t errorCode) {
    return UiErrorBoxCreateWithText(parent, childCode, UiErrorTextForCode(errorCode), errorCode);
}

FrameId UiErrorBoxCreateWithText(FrameId parent, unsigned childCode, const CodedString* text, uint32_t errorCode) {
    // The box to log in again shows no message, so the text is dropped for this code.
    if (errorCode == ERROR_REAUTH) return UiReauthBoxCreate(parent, childCode);
    if (errorCode != ERROR_CONFIRM) text = WithCode(text, errorCode);
    unsigned style = errorCode == ERROR_WIDE ? BOX_STYLE | BOX_STYLE_WIDE : BOX_STYLE;
    return FrameCreate(parent, style, childCode, ProcForCode(errorCode), (uintptr_t)text, nullptr);
}

// The code that comes back with the text may be the combined service number; it is both shown and
// used to choose the box.
FrameId UiErrorBoxCreate(FrameId parent, unsigned childCode, unsigned source, const void* record, unsigned bytes) {
    uint32_t errorCode;
    const CodedString* text = UiErrorText(source, record, bytes, &errorCode);
    return UiErrorBoxCreateWithText(parent, childCode, text, errorCode);
}

FrameId UiNameErrorBoxCreate(FrameId parent, unsigned childCode, const char16_t* name, uint32_t errorCode) {
    TextStringId id = Find(NAME_TEXTS, errorCode, 0);
    const CodedString* text = UiErrorTextForCode(errorCode);
    // A name with characters that a text parameter does not take is replaced by an empty one, and
    // the message still appears.
    if (id) text = TextEncode(id, PARAM_TEXT, TextIsLiteral(name) ? name : u"", 0);
    return FrameCreate(parent, BOX_STYLE_PLAIN, childCode, ProcForCode(errorCode), (uintptr_t)WithCode(text, errorCode),
                       nullptr);
}

FrameId UiReauthBoxCreate(FrameId parent, unsigned childCode) {
    return FrameCreate(parent, BOX_STYLE_PLAIN, childCode, UiReauthBoxProc, 0, nullptr);
}

// Turns a whole record into one text and sets errorCode to the number to display. The order of the
// steps matters: fields are read first, then checked, and only then used to choose the text.
const CodedString* UiErrorText(unsigned source, const void* record, unsigned bytes, uint32_t* errorCode) {
    ASSERT(errorCode);
    RecordReader reader(record, bytes);
    ErrorFields f;
    *errorCode = f.code = reader.Word(4);
    const IoAddress* address = ReadFields(source, &reader, &f);
    // A short record is logged and still gives a text for its code. If even the code was cut off,
    // it reads as 0 and the general text results.
    if (!reader.Ok()) {
        LogMsgA(LOG_TYPE_ERROR, "Ui: an error record of source %u has %u bytes, too few for its fields", source, bytes);
        return UiErrorTextForCode(f.code);
    }
    // These records carry no address, so only a lost connection can add one, the game server's.
    // For the store's start the detail stays 0.
    if (source == NET_EVENT_SHOP_INIT || source == NET_EVENT_SHOP_CHECKOUT)
        return UiErrorTextWithAddress(UiErrorTextService(f.code, f.detail, errorCode), *errorCode, nullptr);

    const CodedString* text;
    // The territory texts already contain the address; this keeps it from being added again at the
    // end.
    bool addressShown = false;
    if (source == NET_EVENT_LOGIN && f.code == ERROR_TERRITORY) {
        text = UiErrorTextTerritory(f.territory, address);
        addressShown = true;
    } else if (source == NET_EVENT_CHARACTER_SELECT && f.code == ERROR_TERRITORY) {
        // This record names no territory, so the home territory of the network client stands in.
        text = UiErrorTextTerritory((int)NetGameClientGetHomeTerritory(), address);
        addressShown = true;
    } else if (source == NET_EVENT_LOGIN && f.code == ERROR_DURATION) {
        text = UiErrorTextDuration(f.minutes, f.kind);
    } else if (source == NET_EVENT_GAME_REQUEST && f.code == ERROR_GAME_FULL) {
        text = TextEncodeId(f.flag ? TEXT_GAME_FULL_FLAGGED : TEXT_GAME_FULL);
    } else {
        text = SourceCodeText(source, f);
    }
    // The first number decides whether the four are shown at all. Values -1, 2, 3, 4 add the line
    // [-1:2:3:4] after an empty line.
    if (source == NET_EVENT_LOGIN && f.diagnostics[0]) {
        char16_t suffix[64];
        StrPrintf(suffix, std::size(suffix), u"\n\n[%d:%u:%u:%d]", f.diagnostics[0], f.diagnostics[1], f.diagnostics[2],
                  f.diagnostics[3]);
        text = TextConcat(text, TEXT_LITERAL, PARAM_TEXT, suffix, 0);
    }
    return addressShown ? text : UiErrorTextWithAddress(text, f.code, address);
}

// The dialog shown while waiting for the network. It takes the message dialog as its base class
// and adds its own label, text and delayed appearance.
unsigned DlgNetCancelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.style |= NET_WAIT_STYLE;
        *create.baseProc = UiCtlDlgMsgProc;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        // The base class creates its parts first, since the label and the text sent below are
        // meant for them.
        unsigned answer = FrameDefProc(hdr, data, result);
        FrameSendMsg(dialog, BOX_MSG_BUTTON_LABEL, (void*)TextEncodeId(TEXT_CANCEL), nullptr);
        FrameSendMsg(dialog, BOX_MSG_SET_TEXT, (void*)TextEncodeId(TEXT_NET_WAIT), nullptr);
        // The dialog stays hidden for three seconds, so a wait that ends and destroys it sooner
        // shows nothing.
        FrameSetTimer(dialog, NET_WAIT_TIMER, NET_WAIT_SHOW_SECONDS);
        FrameAddClass(dialog, UiCtlDlgProc, 0);
        return answer;
    }
    case FRAME_MSG_TIMER:
        ASSERT_TEXT(((const FrameMsgTimer*)data)->code == NET_WAIT_TIMER, "((FrameMsgTimer const *)msg)->code == 0");
        FrameShow(dialog, 1);
        FrameSetFocus(dialog);
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

// A prompt with a text and a button that opens the box to log in again. The child codes tie the
// parts together: layout finds the children by them, and notifications are told apart by them.
unsigned UiReauthProc(const FrameMsgHdr* hdr, void* data, void* result) {
    enum : unsigned { CHILD_BUTTON = 0, CHILD_TEXT = 1, CHILD_BOX = 2 };
    constexpr TextStringId TEXT_BUTTON = 485, TEXT_PROMPT = 484;
    FrameId prompt = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameCreate(prompt, 0x644000, CHILD_BUTTON, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_BUTTON), nullptr);
        FrameCreate(prompt, 0x24000, CHILD_TEXT, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_PROMPT), nullptr);
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The button is disabled while the box exists, and the test for the box keeps a further
        // click from creating a second one.
        if (notify.childCode == CHILD_BUTTON && notify.notifyId == CTL_BTN_NOTIFY_CLICK &&
            !FrameGetChild(prompt, CHILD_BOX)) {
            FrameEnable(notify.childId, 0);
            UiReauthBoxCreate(prompt, CHILD_BOX);
        } else if (notify.childCode == CHILD_BOX &&
                   (notify.notifyId == UI_BOX_NOTIFY_OK || notify.notifyId == UI_BOX_NOTIFY_CONFIRM)) {
            // Given up or logged in again, the prompt may be used again.
            FrameEnable(FrameGetChild(prompt, CHILD_BUTTON), 1);
        }
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // The text's top 0.45 of the height down, the button's top a quarter down.
        float w = layout.width, h = layout.height;
        // Positions are lower left corners with y upward: in 800 by 400 the text starts at (100,
        // 20) and is 600 by 200, so its top is at 220.
        FrameSetRect(FrameGetChild(prompt, CHILD_TEXT), {0.125f * w, 0.05f * h}, {0.75f * w, 0.5f * h});
        FrameId button = FrameGetChild(prompt, CHILD_BUTTON);
        Vec2 size = FrameGetPreferredSize(button);
        // Centred, with its top held at 0.75 of the height whatever its size: in 800 by 400 a
        // button of 200 by 40 starts at (300, 260).
        FrameSetRect(button, {(w - size.x) * 0.5f, 0.75f * h - size.y}, size);
        break;
    }
    }
    return FrameDefProc(hdr, data, result);
}
