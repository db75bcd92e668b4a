# The chat window's log over the frame system and the mark-up text control; its lines' layout beside Pango's
# (bench/markup), on the ui benchmarks' game stage (bench/ui/UiRoot.h), which starts the modules as the client does.
include(${CMAKE_CURRENT_LIST_DIR}/../markup/pango.cmake)
set(BENCH_LIBS vd_controls vd_ui vd_app vd_graphics vd_writers)
set(BENCH_PEERS vd_bench_pango)
