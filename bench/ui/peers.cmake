set(BENCH_LIBS vd_controls vd_ui)
