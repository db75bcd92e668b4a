find_package(ZLIB REQUIRED)
set(BENCH_LIBS vd_base)
set(BENCH_PEERS ZLIB::ZLIB)
