# MP3 data made at test time (the MP3 writer over LAME, and a bit writer for hand-made frames), shared by the sound
# tests and the MP3 benchmark, with libmpg123 as the reference decoder.
include_guard(GLOBAL)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET GLOBAL libmpg123)
file(GLOB mp3_fixture_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/Engine/Sound/Mp3/Fixtures/*.cpp)
add_library(vd_mp3fixtures STATIC ${mp3_fixture_sources})
target_include_directories(vd_mp3fixtures PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(vd_mp3fixtures PUBLIC vd_sound vd_mp3writer PkgConfig::MPG123)
