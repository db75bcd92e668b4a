set(BENCH_LIBS vd_game_items)
