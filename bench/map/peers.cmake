# The props and the visibility grid on their own: no peer, the frame's 16.7 ms is the budget. Line of sight
# against a brute-force test of every solid; the reductions against copying their words.
set(BENCH_LIBS vd_sight)
