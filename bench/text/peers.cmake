# The chat filter's word lists beside a plain case-insensitive std::search over the same words (limit:search).
set(BENCH_LIBS vd_char_cli)
