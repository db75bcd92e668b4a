// The account storage window: the storage shared by the account's characters, up to 14 storage panes (bag slots
// 7-20) as pages of a tabbed control with an optional material storage page, the gold kept in storage and the
// Deposit and Withdraw buttons. Items dragged onto a tab go to that pane; gold dragged onto the window is
// deposited. The selected page survives through a preference. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// Create parameter: an InvAccountOpen, the payload of UI_MSG_OPEN_ACCOUNT_STORAGE.
struct InvAccountOpen {
    uint32_t firstWord;
    uint32_t materialStorage; // nonzero: the material storage page shows
    uint32_t extraPane;       // nonzero: the account owns the extra pane
};
unsigned InvAccountProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    INV_ACCOUNT_CHILD_PAGES = 0,
    INV_ACCOUNT_CHILD_GOLD = 1,
    INV_ACCOUNT_CHILD_DEPOSIT = 2,
    INV_ACCOUNT_CHILD_WITHDRAW = 3,
    INV_ACCOUNT_CHILD_DEPOSIT_DIALOG = 4,
    INV_ACCOUNT_CHILD_WITHDRAW_DIALOG = 5,
};
// Page codes: storage pane n is page n; the material storage is the last.
constexpr unsigned INV_ACCOUNT_PANES = 14;
constexpr unsigned INV_ACCOUNT_PAGE_MATERIALS = INV_ACCOUNT_PANES;
// The tab icon and tooltip of a page, for an account with the extra pane or not and that many panes available.
struct InvAccountTabArt {
    unsigned icon;
    uint32_t tooltip;
};
InvAccountTabArt InvAccountGetTabArt(unsigned pageCode, bool extraPane, unsigned available);
