# The props on their own: no peer, the frame's 16.7 ms is the budget.
set(BENCH_LIBS vd_props)
