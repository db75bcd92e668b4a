# The limit for queueing is copying the same bytes: memcpy from the C library (peer:memcpy).
set(BENCH_LIBS vd_graphics)
