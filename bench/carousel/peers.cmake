# The selection's card carousel against the frame budget, in a process of its own: it keeps its device and frame
# system until exit, and beside the OpenGL ES benchmarks' own device the strip's band left that device drawing
# nothing (not traced yet).
set(BENCH_LIBS vd_graphics vd_agentview vd_ui vd_compositewriter)
