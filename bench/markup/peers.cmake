# The mark-up text control over the frame system beside Pango (libpango1.0-dev, PangoFT2), both in DejaVu Sans
# rasterised by FreeType; the font's glyph files come from the glyph writer.
include(${CMAKE_CURRENT_LIST_DIR}/pango.cmake)
set(BENCH_LIBS vd_controls vd_ui vd_graphics vd_writers)
set(BENCH_PEERS vd_bench_pango)
