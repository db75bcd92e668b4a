find_package(SQLite3 REQUIRED)
set(BENCH_LIBS vd_storage vd_net)
set(BENCH_PEERS SQLite::SQLite3)
