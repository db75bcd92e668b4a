set(BENCH_LIBS vd_storage)
