include(${PROJECT_SOURCE_DIR}/cmake/Mp3Fixtures.cmake)
set(BENCH_LIBS vd_mp3fixtures)
set(BENCH_PEERS PkgConfig::MPG123)
