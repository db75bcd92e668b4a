# The selection's card carousel against the frame budget, in a process of its own: it keeps its frame system until
# exit, and the frame system leaves its flat content transforms in the process's transform stacks, on which the
# render benchmarks that build their own scenes would otherwise stack theirs.
set(BENCH_LIBS vd_graphics vd_agentview vd_ui vd_compositewriter)
