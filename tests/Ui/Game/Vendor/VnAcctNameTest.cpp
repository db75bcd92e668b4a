// The account name page's parts on the window probe: the confirmation dialog and the name entries' order.
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/WindowProbe.h"

namespace vn_acct_name_test {

class VnAcctNameTest : public WindowProbe {
protected:
    ~VnAcctNameTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }
};

// The confirmation is given only for the name as written: a prefix or another name keeps it disabled. (The name
// edit writes names in their own letter case, so a case typed otherwise never reaches the comparison.)
TEST_F(VnAcctNameTest, ConfirmNeedsTheExactName) {
    FrameId dialog = Open(VnAcctNameConfirmProc, (uintptr_t)u"Anna", {10, 10}, {300, 140});
    FrameId edit = Child(dialog, VN_ACCT_NAME_CONFIRM_CHILD_EDIT).id;
    struct Case {
        const char16_t* typed;
        bool enabled;
    };
    const Case cases[] = {{u"Ann", false}, {u"Anna", true}, {u"Annb", false}, {u"Anna", true}};
    for (size_t index = 0; index < std::size(cases); ++index) {
        // As the player types: the text, then its change told.
        Inside([&] {
            CtlEditSetText(edit, cases[index].typed);
            FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        });
        Step();
        EXPECT_EQ(Child(dialog, VN_ACCT_NAME_CONFIRM_CHILD_OK).enabled, cases[index].enabled) << index;
    }
    Click(dialog, VN_ACCT_NAME_CONFIRM_CHILD_OK);
    Click(dialog, VN_ACCT_NAME_CONFIRM_CHILD_CANCEL);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"0 7", "0 8"}));
}

// Names sort over the shorter length, so "Ann" and "Anna" are equal and keep the order they came in; the account's
// name now carries its mark.
TEST_F(VnAcctNameTest, EntriesSortAndMark) {
    FrameId list = Open(CtlFrameListSelectProc, 0, {10, 10}, {320, 200});
    const VnAcctNameEntry entries[] = {{0, u"Anna"}, {1, u"Bob"}, {0, u"Ann"}, {0, u"Al"}};
    std::vector<unsigned> order;
    Inside([&] {
        for (unsigned code = 0; code < std::size(entries); ++code)
            CtlFrameListAddItem(list, 0, code, VnAcctNameEntryProc, (uintptr_t)&entries[code]);
        CtlFrameListSetSortHandler(list, VnAcctNameSortEntries);
        CtlFrameListSort(list);
        FrameId item = 0;
        unsigned code = 0;
        for (CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
             CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code))
            order.push_back(code);
    });
    EXPECT_EQ(order, (std::vector<unsigned>{3, 0, 2, 1}));
    FrameId bob = 0, anna = 0;
    Inside([&] {
        bob = CtlFrameListGetItemFrameId(list, 1);
        anna = CtlFrameListGetItemFrameId(list, 0);
    });
    EXPECT_TRUE(Child(bob, VN_ACCT_NAME_ENTRY_CHILD_CURRENT).id);
    EXPECT_FALSE(Child(anna, VN_ACCT_NAME_ENTRY_CHILD_CURRENT).id);
}

} // namespace vn_acct_name_test
