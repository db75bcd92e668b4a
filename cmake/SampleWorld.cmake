# The sample world: the content kit (tools/ContentKit) writes it into the build folder from this repository's own
# code, the DejaVu fonts and generated noise; the loopback peer as a program (vdpeer) serves it; and
# vandrel_sample is the client built over the constant tables that name its files. Nothing here is built unless
# asked for (scripts/run.sh and the tests do).
find_path(VANDREL_DEJAVU_DIR DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu REQUIRED)
file(GLOB kit_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/ContentKit/*.cpp)
add_executable(content_kit ${kit_sources})
# The map's path is checked against the client's expansion of the whole map, which needs every map module's chunk.
target_link_libraries(content_kit PRIVATE vd_pathwriter vd_sight vd_compositewriter vd_mp3writer vd_writers
                      Freetype::Freetype)
set(VANDREL_SAMPLE_DIR ${CMAKE_BINARY_DIR}/sample)
set(VANDREL_SAMPLE_ARCHIVE ${VANDREL_SAMPLE_DIR}/sample.dat)
set(VANDREL_SAMPLE_TABLES ${VANDREL_SAMPLE_DIR}/SampleConst.txt)
set(VANDREL_SAMPLE_PEER_ARGS ${VANDREL_SAMPLE_DIR}/vdpeer.args)
set(VANDREL_SAMPLE_CAST ${VANDREL_SAMPLE_DIR}/sample.cast)
# Written again whenever the kit is linked again: its output follows the code that reads it.
add_custom_command(OUTPUT ${VANDREL_SAMPLE_ARCHIVE} ${VANDREL_SAMPLE_TABLES} ${VANDREL_SAMPLE_PEER_ARGS}
                          ${VANDREL_SAMPLE_CAST}
  COMMAND content_kit ${VANDREL_SAMPLE_DIR} ${VANDREL_DEJAVU_DIR}
  DEPENDS content_kit
  COMMENT "Writing the sample world")
add_custom_target(sample_world DEPENDS ${VANDREL_SAMPLE_ARCHIVE} ${VANDREL_SAMPLE_TABLES} ${VANDREL_SAMPLE_PEER_ARGS}
                                       ${VANDREL_SAMPLE_CAST})
# The client over the sample world's tables (its own copy of the constant-table module, as a test's).
add_executable(vandrel_sample ${PROJECT_SOURCE_DIR}/src/Main/MainEntry.cpp)
target_link_libraries(vandrel_sample PRIVATE vd_app)
vandrel_const_test_tables(vandrel_sample ${VANDREL_SAMPLE_TABLES})

# The loopback test peer: plain POSIX sockets, GMP and nettle, nothing of the product's network code; it reads
# content archives with the program's archive code, and the client's table rows (plain data) to mirror its
# channels.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GMP REQUIRED IMPORTED_TARGET gmp)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
file(GLOB peer_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/Net/Peer/*.cpp)
add_library(vd_netpeer STATIC ${peer_sources})
target_include_directories(vd_netpeer PUBLIC ${PROJECT_SOURCE_DIR}/tests PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vd_netpeer PUBLIC vd_base vd_writers PkgConfig::GMP PkgConfig::NETTLE OpenSSL::SSL
                                        Threads::Threads)
# The peer as a program, serving a content archive and accounts.
add_executable(vdpeer ${PROJECT_SOURCE_DIR}/tools/vdpeer/VdPeer.cpp)
target_include_directories(vdpeer PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vdpeer PRIVATE vd_netpeer)
