set(BENCH_LIBS vd_controls)
