# The chat filter's word lists beside RE2::Set over the same words.
find_package(PkgConfig REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
set(BENCH_LIBS vd_char_cli)
set(BENCH_PEERS PkgConfig::RE2)
