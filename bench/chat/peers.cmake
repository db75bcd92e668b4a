# The chat window's log over the frame system and the mark-up text control.
set(BENCH_LIBS vd_controls vd_ui vd_graphics vd_writers)
