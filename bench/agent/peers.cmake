set(BENCH_LIBS vd_agent)
