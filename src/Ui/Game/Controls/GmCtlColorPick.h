// The colour picker: a grid of square colour cells, each a small button showing a swatch tinted with one colour of
// a list of colour ids, which grows when hovered, focused or chosen and shows the animated selection ring when
// chosen. The dye, hair-colour and skin-colour choosers use it. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// Create parameter: a pointer to one.
struct GmCtlColorPickCreate {
    const uint32_t* colors; // one id per cell
    uint32_t plainIds;      // nonzero: palette colour ids; zero: item dye colours
    uint32_t hideFirst;     // nonzero: cell 0 shows no swatch (no colour)
    unsigned m_colorCount;
    unsigned rows;
    int initialSelection; // -1: none
};
// Message GM_CTL_COLOR_PICK_MSG_SET_COLORS: the new colours (as many as before) and the selection.
struct GmCtlColorPickColors {
    const uint32_t* colors;
    int selection;
};
enum : unsigned {
    GM_CTL_COLOR_PICK_MSG_GET_SELECTION = FRAME_MSG_EX, // result: the selected index, -1 none
    GM_CTL_COLOR_PICK_MSG_SELECT = FRAME_MSG_EX + 1,    // an index: the cell is clicked
    GM_CTL_COLOR_PICK_MSG_SET_COLORS = FRAME_MSG_EX + 2,
};
constexpr unsigned GM_CTL_COLOR_PICK_NOTIFY_SELECT = FRAME_NOTIFY_EX; // data: the clicked cell's index

unsigned GmCtlColorPickProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmCtlColorCellProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmCtlColorCellBaseProc(const FrameMsgHdr* hdr, void* data, void* result);

// The cells' side and columns for a picker of a size: cells touch, row by row from the top left.
struct GmCtlColorPickGrid {
    unsigned columns;
    float side;
};
GmCtlColorPickGrid GmCtlColorPickGetGrid(unsigned colorCount, unsigned rows, float width, float height);
