# Shared test helpers (fixtures, temporary folders) live in tests/Support.
file(GLOB support_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/Support/*.cpp)
add_library(vd_testsupport STATIC ${support_sources})
target_include_directories(vd_testsupport PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(vd_testsupport PUBLIC vd_base vd_writers GTest::gtest)

vandrel_tests(test_base vd_base ${VANDREL_BASE_RUNTIME_DIRS})
vandrel_tests(test_storage vd_base ${VANDREL_BASE_STORAGE_DIRS})
vandrel_tests(test_platform vd_base ${VANDREL_BASE_PLATFORM_DIRS})
vandrel_tests(test_image vd_image)
vandrel_tests(test_events vd_events)
vandrel_tests(test_controls vd_controls)
vandrel_tests(test_backends vd_graphics ${VANDREL_BACKEND_DIRS})
# The render window's tests run the event loop on it, and drive a virtual X server as a user would.
target_link_libraries(test_backends PRIVATE vd_events X11::Xtst X11::Xfixes)
vandrel_tests(test_graphics vd_graphics Engine/Gr Engine/Gr/Null Engine/Services/PostProc)
# The post-processing pixel tests' own material, which draws their fixture image.
file(GLOB post_test_materials CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/Engine/Services/PostProc/Programs/*.mat)
vandrel_shader_materials(test_graphics PostProcTestMaterials.h ${post_test_materials})
target_compile_definitions(test_graphics PRIVATE
  "POST_GOLDEN_DIR=\"${PROJECT_SOURCE_DIR}/tests/Engine/Services/PostProc/Golden\"")
vandrel_tests(test_map vd_map)
target_link_libraries(test_map PRIVATE vd_mapwriter)
vandrel_tests(test_terrain vd_terrain)
target_link_libraries(test_terrain PRIVATE vd_terrainwriter)
target_compile_definitions(test_terrain PRIVATE "TRN_GOLDEN_DIR=\"${PROJECT_SOURCE_DIR}/tests/Engine/Map/Terrain/Golden\"")
vandrel_tests(test_props vd_props)
# Props draw real models on the recording device.
target_link_libraries(test_props PRIVATE vd_mapwriter vd_ddirecorder vd_modelfixture)
vandrel_tests(test_ground vd_ground)
target_link_libraries(test_ground PRIVATE vd_mapwriter)
# The environment sets the haze on the recording device; the fireworks play their sound.
target_link_libraries(test_ground PRIVATE vd_ddirecorder vd_modelfixture vd_sndtestdevice)
target_compile_definitions(test_ground PRIVATE "WATER_GOLDEN_DIR=\"${PROJECT_SOURCE_DIR}/tests/Engine/Map/Water/Golden\""
                                               "ZN_GOLDEN_DIR=\"${PROJECT_SOURCE_DIR}/tests/Engine/Map/Zones/Golden\"")
vandrel_tests(test_path vd_path)
# The expansion builds the ground from the terrain writer's maps.
target_link_libraries(test_path PRIVATE vd_pathwriter)
# A downloaded map travels from the loopback peer through the file client to the map's load.
target_sources(test_path PRIVATE ${PROJECT_SOURCE_DIR}/tests/Net/Cli/NetUserFolder.cpp)
target_link_libraries(test_path PRIVATE vd_net_file vd_netpeer)
vandrel_tests(test_sight vd_sight)
# The sight reads its solids from model files written by the model fixture.
target_link_libraries(test_sight PRIVATE vd_mapwriter vd_modelfixture)
vandrel_tests(test_partition vd_partition)
vandrel_tests(test_agent vd_agent)
# The agent engine on its own property context and map, which the agent, view and character tests build on (not
# mirrored by any source folder, so no test executable picks it up on its own).
add_library(vd_agtestkit STATIC ${PROJECT_SOURCE_DIR}/tests/Engine/Agent/TestKit/AgTestKit.cpp
                                ${PROJECT_SOURCE_DIR}/tests/Engine/Agent/TestKit/AgTestMap.cpp)
target_include_directories(vd_agtestkit PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(vd_agtestkit PUBLIC vd_agent vd_testsupport GTest::gtest)
target_link_libraries(test_agent PRIVATE vd_agtestkit)
# Once more with the leak checker on: refused creations and deleted agents leave nothing behind.
add_test(NAME test_agent_leaks COMMAND test_agent --gtest_filter=-*DeathTest*)
set_tests_properties(test_agent_leaks PROPERTIES LABELS test_agent
  ENVIRONMENT "TZ=UTC;ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1")
vandrel_tests(test_model vd_model)
# Model files written into a test's own archive, for every test executable that loads real models (test_model takes
# the writer from the library, not from its folder).
add_library(vd_modelfixture STATIC ${PROJECT_SOURCE_DIR}/tests/Engine/Model/ModelFixtureWriter.cpp)
target_include_directories(vd_modelfixture PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(vd_modelfixture PUBLIC vd_modelwriter vd_testsupport GTest::gtest)
get_target_property(model_test_sources test_model SOURCES)
list(FILTER model_test_sources EXCLUDE REGEX "/ModelFixture[A-Za-z]*\\.cpp$")
set_target_properties(test_model PROPERTIES SOURCES "${model_test_sources}")
target_link_libraries(test_model PRIVATE vd_modelfixture)
# The agent views on the agent kit's engine, the recording back end and real models.
vandrel_tests(test_agentview vd_agentview)
target_link_libraries(test_agentview PRIVATE vd_agtestkit vd_ddirecorder vd_modelfixture vd_mp3fixtures vd_sndtestdevice)
vandrel_tests(test_math vd_math)
vandrel_tests(test_sound vd_sound)
# The recording output device that the sound tests put behind the sound system, for every test executable that
# plays sounds (not mirrored by any source folder, so no test executable picks it up on its own).
add_library(vd_sndtestdevice STATIC ${PROJECT_SOURCE_DIR}/tests/Engine/Sound/TestDevice/SndTestDevice.cpp)
target_include_directories(vd_sndtestdevice PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(vd_sndtestdevice PUBLIC vd_sound GTest::gtest)
target_link_libraries(test_sound PRIVATE vd_sndtestdevice)
# MP3 data is encoded at test time, and libmpg123 decodes it as the reference.
include(cmake/Mp3Fixtures.cmake)
target_link_libraries(test_sound PRIVATE vd_mp3fixtures)
# The test music add-on: "ds_Vandrel.so" in a folder of its own, and what installs it for a test.
add_library(snd_test_add_on SHARED ${PROJECT_SOURCE_DIR}/tests/Engine/Sound/AddOn/SndTestAddOnLibrary.cpp)
set_target_properties(snd_test_add_on PROPERTIES OUTPUT_NAME ds_Vandrel PREFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/SndTestAddOn)
target_include_directories(snd_test_add_on PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_library(vd_sndtestaddon STATIC ${PROJECT_SOURCE_DIR}/tests/Engine/Sound/AddOn/SndTestAddOn.cpp)
target_link_libraries(vd_sndtestaddon PUBLIC vd_sound vd_testsupport)
target_compile_definitions(vd_sndtestaddon PRIVATE "SND_TEST_ADD_ON_DIR=\"$<TARGET_FILE_DIR:snd_test_add_on>\"")
add_dependencies(vd_sndtestaddon snd_test_add_on)
target_link_libraries(test_sound PRIVATE vd_sndtestaddon)

# The recording back end that tests put behind interface 1 or 2 (not mirrored by any source folder, so no test
# executable picks it up on its own).
add_library(vd_ddirecorder STATIC ${PROJECT_SOURCE_DIR}/tests/Engine/Gr/Recorder/DdiRecorder.cpp)
target_include_directories(vd_ddirecorder PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(vd_ddirecorder PUBLIC vd_graphics vd_testsupport GTest::gtest)
target_link_libraries(test_graphics PRIVATE vd_ddirecorder)
target_link_libraries(test_events PRIVATE vd_ddirecorder)
target_link_libraries(test_controls PRIVATE vd_ddirecorder)
# The model view shows real models written by the model fixture.
target_link_libraries(test_controls PRIVATE vd_modelfixture)
target_link_libraries(test_model PRIVATE vd_ddirecorder)
# The path's debug view makes its model through the recording back end; agents move over the path data.
target_link_libraries(test_path PRIVATE vd_ddirecorder vd_agtestkit)
# The map's frame draws through the recording back end and plays its background sounds on the recording device.
target_link_libraries(test_map PRIVATE vd_ddirecorder vd_sndtestdevice)
target_link_libraries(test_terrain PRIVATE vd_ddirecorder vd_sndtestdevice)
# The model pixel tests draw the glow program through a material file of their own.
vandrel_shader_materials(test_model ModelTestMaterials.h ${PROJECT_SOURCE_DIR}/tests/Engine/Model/Programs/ModelGlowTest.mat)
# The frame cursor test reads the cursor the X server shows.
target_link_libraries(test_events PRIVATE X11::Xfixes)

vandrel_tests(test_game_chars vd_char_cli Char Char/Cli Chat Cinematic Cinematic/Cli Comm Const Friend Gadget/Cli)
if(TARGET test_game_chars)
  vandrel_const_test_tables(test_game_chars ${VANDREL_CONST_FIXTURE}
    ${PROJECT_SOURCE_DIR}/tests/Const/ConstTestData.txt)
  # The generator's own tests run it on the program's data and on broken data files.
  add_dependencies(test_game_chars const_gen)
  target_compile_definitions(test_game_chars PRIVATE "CONST_GEN=\"$<TARGET_FILE:const_gen>\""
    "CONST_DATA=\"${VANDREL_CONST_DATA}\"")
  # The game modules' messages travel through the real game connection to the loopback test peer, under the
  # network tests' user folder.
  target_sources(test_game_chars PRIVATE ${PROJECT_SOURCE_DIR}/tests/Net/Cli/NetUserFolder.cpp)
  target_link_libraries(test_game_chars PRIVATE vd_netpeer)
  # The whisper notice plays an MP3 on the recording sound device.
  target_link_libraries(test_game_chars PRIVATE vd_sndtestdevice vd_mp3fixtures)
endif()
vandrel_tests(test_game_items vd_game_items Account/Cli Composite Guild/Cli Item Item/Cli Mission/Cli Party/Cli Trade/Cli)
if(TARGET test_game_items)
  vandrel_const_test_tables(test_game_items ${VANDREL_CONST_FIXTURE}
    ${PROJECT_SOURCE_DIR}/tests/GameState/ConstTestTables.txt)
  # Base models reflect the current map's cube; the composites dress written players.
  target_link_libraries(test_game_items PRIVATE vd_mapwriter vd_compositewriter)
endif()
# The controls that read game state, on the controls' test host, with the game-state tests' items.
vandrel_tests(test_game_controls vd_game_controls)
if(TARGET test_game_controls)
  vandrel_const_test_tables(test_game_controls ${VANDREL_CONST_FIXTURE}
    ${PROJECT_SOURCE_DIR}/tests/GameState/ConstTestTables.txt ${PROJECT_SOURCE_DIR}/tests/Ui/Game/Controls/GmCtlTestTables.txt)
  target_link_libraries(test_game_controls PRIVATE vd_ddirecorder)
  target_compile_definitions(test_game_controls PRIVATE
    "GM_CTL_GOLDEN_DIR=\"${PROJECT_SOURCE_DIR}/tests/Ui/Game/Controls/Golden\"")
endif()
# The UI harness (not mirrored by any source folder).
add_library(vd_uiharness STATIC ${PROJECT_SOURCE_DIR}/tests/Ui/Harness/UiHarness.cpp)
target_include_directories(vd_uiharness PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(vd_uiharness PUBLIC vd_ui vd_ddirecorder vd_sndtestdevice vd_testsupport GTest::gtest)
# The interface: the shell on the UI harness that every test of the interface reuses (tests/Ui/Harness: the
# start-up's order on the recording back end and sound device, over a test table of fonts and styles); the in-game
# windows on the window probe (tests/Ui/Game/WindowProbe.h: the game-state controls' test host, the game world fed
# by the loopback peer, sounds on the recording device, and under Xvfb the server's cursor); the camera.
vandrel_tests(test_ui vd_ui)
if(TARGET test_ui)
  vandrel_const_test_tables(test_ui ${VANDREL_CONST_FIXTURE} ${PROJECT_SOURCE_DIR}/tests/GameState/ConstTestTables.txt
    ${PROJECT_SOURCE_DIR}/tests/Ui/UiConstTestData.txt)
  target_link_libraries(test_ui PRIVATE vd_uiharness vd_gamestatetest)
  target_sources(test_ui PRIVATE ${PROJECT_SOURCE_DIR}/tests/Net/Cli/NetUserFolder.cpp)
  # The windows' preferences are the client's own, in the test's user folder; the controlled character's agent is
  # the agent engine's on the test kit.
  target_link_libraries(test_ui PRIVATE vd_app vd_agtestpeer vd_gamestatetest vd_ddirecorder vd_netpeer
                                        vd_sndtestdevice X11::Xtst X11::Xfixes)
  target_compile_definitions(test_ui PRIVATE "UI_GOLDEN_DIR=\"${PROJECT_SOURCE_DIR}/tests/Ui/Game/Golden\"")
  # The camera's world (tests/Ui/Game/Camera): the agent kit, a lattice double of the map's queries and a written
  # map's terrain.
  target_link_libraries(test_ui PRIVATE vd_agtestkit vd_terrainwriter vd_modelfixture vd_compositewriter)
  # The controls of vd_game_controls that are tested in the in-game windows' world, which their own test host lacks.
  file(GLOB controls_world_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/Ui/Game/Controls/World/*.cpp)
  target_sources(test_ui PRIVATE ${controls_world_sources})
endif()
# What the game-state tests share (not mirrored by any source folder, so no test executable picks it up on its own):
# coded texts read back as trees. Their synthetic constant tables are tests/GameState/ConstTestTables.txt.
add_library(vd_gamestatetest STATIC ${PROJECT_SOURCE_DIR}/tests/GameState/CodedTree.cpp)
target_include_directories(vd_gamestatetest PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(vd_gamestatetest PUBLIC vd_events)
if(TARGET test_game_items)
  target_link_libraries(test_game_items PRIVATE vd_gamestatetest)
  target_link_libraries(test_game_chars PRIVATE vd_gamestatetest)
endif()

# The sound engine's tests live in tests/Sme, beside the render harness that its later parts reuse; they link
# nothing of the program.
file(GLOB sme_render_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/Sme/Render/*.cpp)
add_library(vd_sme_render STATIC ${sme_render_sources})
target_include_directories(vd_sme_render PUBLIC ${PROJECT_SOURCE_DIR}/tests/Sme/Render)
# libsndfile reads the wave writer's files back as an independent reader.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_link_libraries(vd_sme_render PUBLIC vd_sme GTest::gtest PkgConfig::SNDFILE)
# The engine device plays through the engine on its deviceless outputs.
target_link_libraries(test_sound PRIVATE vd_sme_render)
file(GLOB sme_test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/Sme/*.cpp)
add_executable(test_sme ${sme_test_sources})
target_include_directories(test_sme PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# The spectrum tests compare with FFTW.
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)
target_link_libraries(test_sme PRIVATE vd_sme_render GTest::gtest PkgConfig::FFTW3)
# The message layer is a library of its own; its tests stay with the rest of the network's.
vandrel_tests(test_net vd_net ${VANDREL_DIRS_vd_net_msg} ${VANDREL_DIRS_vd_net})
vandrel_tests(test_app vd_app Main Param Pref Lang)

target_link_libraries(test_net PRIVATE vd_netpeer)
# The agents' messages in the peer's scripts, which the network tests and the later game-state tests send.
add_library(vd_agtestpeer STATIC ${PROJECT_SOURCE_DIR}/tests/Engine/Agent/TestKit/AgTestPeer.cpp)
target_link_libraries(vd_agtestpeer PUBLIC vd_agtestkit vd_netpeer)
target_link_libraries(test_net PRIVATE vd_agtestpeer)
# The character objects live on the agent engine's test world.
target_link_libraries(test_game_chars PRIVATE vd_agtestpeer)
# The item and trade messages reach their handlers through the real game connection.
target_sources(test_game_items PRIVATE ${PROJECT_SOURCE_DIR}/tests/Net/Cli/NetUserFolder.cpp)
target_link_libraries(test_game_items PRIVATE vd_agtestpeer)
# Composites build real models on the recording back end.
target_link_libraries(test_game_items PRIVATE vd_ddirecorder vd_modelfixture)
vandrel_const_test_tables(test_net ${PROJECT_SOURCE_DIR}/tests/Download/DownloadConstData.txt)
# The headless start-up and the network client run against the peer as a program (vdpeer).
foreach(executable test_app test_net)
  add_dependencies(${executable} vdpeer)
  target_compile_definitions(${executable} PRIVATE "VDPEER=\"$<TARGET_FILE:vdpeer>\"")
endforeach()
# The headless start-up's file server holds the test tables' manifest; the game's start makes the interface's
# device on the recording back end.
target_link_libraries(test_app PRIVATE vd_netpeer vd_ddirecorder)
# The client as users start it, against vdpeer's portal on its fixed port, in a process of its own: built, as a
# deployment builds it, over content tables (the main road's string files and skills).
add_executable(vandrel_road ${PROJECT_SOURCE_DIR}/src/Main/MainEntry.cpp)
target_link_libraries(vandrel_road PRIVATE vd_app)
vandrel_const_test_tables(vandrel_road ${PROJECT_SOURCE_DIR}/tests/Main/MainRoadConstData.txt)
add_dependencies(test_app vandrel_road)
target_compile_definitions(test_app PRIVATE "VANDREL=\"$<TARGET_FILE:vandrel_road>\"")
set_property(TARGET test_app APPEND PROPERTY VANDREL_TESTS_APART "window=MainWindowX11.*")
# The lost game's offer leaves the mission client's connection state behind, which stalls a later test world's start
# in the same process.
set_property(TARGET test_ui APPEND PROPERTY VANDREL_TESTS_APART "lostgame=UiGameTravelTest.LostGameIsOfferedFromItsRecord")
vandrel_const_test_tables(test_app ${PROJECT_SOURCE_DIR}/tests/Main/MainConstData.txt)
# The map entered through the loopback peer and drawn on Mesa: the map, terrain, path and model fixtures write its
# content archive, the agents' messages bring its item.
target_link_libraries(test_app PRIVATE vd_pathwriter vd_modelfixture vd_agtestpeer)
target_compile_definitions(test_app PRIVATE "MAIN_GOLDEN_DIR=\"${PROJECT_SOURCE_DIR}/tests/Main/Golden\"")
# The sample world of the content kit read back through the client's loaders after the file client fetched it
# from the loopback peer, and played by vdpeer to the network client.
vandrel_tests(test_sample vd_app ContentKit)
vandrel_const_test_tables(test_sample ${VANDREL_SAMPLE_TABLES})
target_sources(test_sample PRIVATE ${PROJECT_SOURCE_DIR}/tests/Net/Cli/NetUserFolder.cpp)
target_link_libraries(test_sample PRIVATE vd_netpeer vd_ddirecorder vd_mp3fixtures)
add_dependencies(test_sample sample_world vdpeer)
target_compile_definitions(test_sample PRIVATE "SAMPLE_ARCHIVE=\"${VANDREL_SAMPLE_ARCHIVE}\""
                                               "SAMPLE_PEER_ARGS=\"${VANDREL_SAMPLE_PEER_ARGS}\""
                                               "VDPEER=\"$<TARGET_FILE:vdpeer>\"")
# The sample client as the run command starts it, on Xvfb against vdpeer's portal on its fixed port.
add_dependencies(test_sample vandrel_sample)
target_compile_definitions(test_sample PRIVATE "VANDREL_SAMPLE=\"$<TARGET_FILE:vandrel_sample>\""
                                               "SAMPLE_GOLDEN_DIR=\"${PROJECT_SOURCE_DIR}/tests/ContentKit/Golden\"")
set_property(TARGET test_sample APPEND PROPERTY VANDREL_TESTS_APART "window=SampleWindowX11.*")
# The client on a damaged copy of the sample world, and the run script stopped with Ctrl+C: each in a network of its
# own, where the fixed ports clash with nothing.
target_compile_definitions(test_sample PRIVATE "SAMPLE_RUN_SCRIPT=\"${PROJECT_SOURCE_DIR}/scripts/run-sample.sh\"")
set_property(TARGET test_sample APPEND PROPERTY VANDREL_TESTS_APART "damage=SampleDamageX11.*")
set_property(TARGET test_sample APPEND PROPERTY VANDREL_TESTS_APART "ctrlc=SampleRunScriptX11.*")
# The tour of every window a player opens, saving a picture of each into the build folder.
set_property(TARGET test_sample APPEND PROPERTY VANDREL_TESTS_APART "tour=SampleTourX11.*")
# The interface on screens of other sizes, which change while the client runs.
set_property(TARGET test_sample APPEND PROPERTY VANDREL_TESTS_APART "size=SampleSizeX11.*")
# The coast's people met as a player meets them, in one client of its own.
set_property(TARGET test_sample APPEND PROPERTY VANDREL_TESTS_APART "life=SampleLifeX11.*")
# The pregame's windows read as a player reads them, in one client of their own.
set_property(TARGET test_sample APPEND PROPERTY VANDREL_TESTS_APART "forms=SampleFormsX11.*")
# The writer killed at random moments: 25 of them in the test command, 200 in the long run.
set_property(TARGET test_storage PROPERTY VANDREL_TESTS_LONG ExeFileTest.WriterKilledAtRandom*)
# The hostile game server's seeds, against the game state alone and with the interface up: those that once found
# faults in the test command, 1 to 60 as well in the long run.
set_property(TARGET test_game_chars PROPERTY VANDREL_TESTS_LONG Seeds/GameHostilePeerTest.*)
set_property(TARGET test_ui PROPERTY VANDREL_TESTS_LONG Seeds/GmHostileSeedTest.*)
# Travels between the sample world's maps: two trips in the test command, a hundred in the long run.
set_property(TARGET test_sample PROPERTY VANDREL_TESTS_LONG SampleRoadTest.TravellingToAndFro*)
# The server connections and the player's road against hostile servers once more, with the leak checker on.
add_test(NAME test_net_leaks COMMAND test_net --gtest_filter=GcGameTest.*:GcConnTest.*:GcRoadTest.*)
set_tests_properties(test_net_leaks PROPERTIES LABELS test_net
  ENVIRONMENT "TZ=UTC;ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1;ALSOFT_DRIVERS=null")

# The chat filter's committed word table must be what its word list gives.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME gen_filter_chat COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/gen_filter_chat.py --check)
set_tests_properties(gen_filter_chat PROPERTIES LABELS test_net)
# The include layers: a file includes headers only of the libraries its own links (cmake/Subsystems.cmake), and
# only the OS layer includes the OS's headers; in the interface no module's local header is included from outside
# it (each folder of the interface's library a module) and no room of the in-game windows includes the view.
add_test(NAME layers COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/check_layers.py)
set_tests_properties(layers PROPERTIES LABELS test_base)
# What g++, which builds the optimised tests, stops at and clang, which builds these, lets pass: a GoogleTest check
# alone under an unbraced if (-Werror=dangling-else), an unsigned enumerator beside an int in a conditional (-Wextra).
add_test(NAME gtest_braces COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/check_gtest_braces.py)
set_tests_properties(gtest_braces PROPERTIES LABELS test_base)
# Every source as clang-format writes it (skipped where that version of clang-format is not installed).
add_test(NAME format COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/check_format.py)
set_tests_properties(format PROPERTIES LABELS test_base SKIP_RETURN_CODE 77)
# The committed generated sources must be what their generators write.
add_test(NAME generated COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/check_generated.py)
set_tests_properties(generated PROPERTIES LABELS test_base SKIP_RETURN_CODE 77)

# With -DVANDREL_TSAN=ON (and without VANDREL_SANITIZE) the runtime, storage, application (switches,
# preferences), sound system, model, event and network tests also run whole, one process an executable (the game
# start's window tests in one of their own), labelled tsan: ctest -L tsan. The reports of every process, death-test children's too, go to files that fail the run.
if(VANDREL_TSAN)
  set(tsan_run ${PROJECT_SOURCE_DIR}/tools/tsan_run.sh)
  # The game start's window tests run the whole client, whose drawing compiles shaders with Mesa's LLVM: one thread
  # there holds more locks at once than the lock-order checker tracks (64), and the checker then stops the process.
  # They run apart, without that checker; every other test of the executable keeps it.
  foreach(executable test_base test_storage test_sound test_model test_events test_net)
    add_test(NAME tsan_${executable} COMMAND ${tsan_run} $<TARGET_FILE:${executable}>)
  endforeach()
  add_test(NAME tsan_test_app COMMAND ${tsan_run} $<TARGET_FILE:test_app> --gtest_filter=-MainWindowX11.*)
  add_test(NAME tsan_test_app_window COMMAND ${tsan_run} $<TARGET_FILE:test_app> --gtest_filter=MainWindowX11.*)
  set_tests_properties(tsan_test_base tsan_test_storage tsan_test_app tsan_test_app_window tsan_test_sound
    tsan_test_model tsan_test_events tsan_test_net PROPERTIES LABELS tsan ENVIRONMENT "TZ=UTC;ALSOFT_DRIVERS=null")
  # The model tests' pixel tests draw through Mesa's software rasteriser.
  set_property(TEST tsan_test_model APPEND PROPERTY ENVIRONMENT
    "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/Support/Mesa.tsan.supp")
  # The sound system's tests, and the game start's (which opens the engine device), run the sound engine and
  # OpenAL Soft, whose known reports the engine's tests list; the game start's window tests also draw through Mesa.
  foreach(test tsan_test_sound tsan_test_app)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
      "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/Sme/tsan.supp")
  endforeach()
  set_property(TEST tsan_test_app_window APPEND PROPERTY ENVIRONMENT
    "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/Sme/tsan.supp:detect_deadlocks=0")
  # The sound engine's threads, wake-up objects and memory pool.
  add_test(NAME tsan_sme COMMAND ${tsan_run} $<TARGET_FILE:test_sme>)
  set_tests_properties(tsan_sme PROPERTIES LABELS tsan
    ENVIRONMENT "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/Sme/tsan.supp")
  # A race in a death-test child that aborts as expected still fails the run.
  add_executable(tsan_child_report ${PROJECT_SOURCE_DIR}/tests/Support/TsanChildReport.cpp)
  target_link_libraries(tsan_child_report PRIVATE GTest::gtest_main)
  add_test(NAME tsan_child_report COMMAND ${tsan_run} $<TARGET_FILE:tsan_child_report>)
  # It passes only when the child's report reaches the run and the test itself passed.
  set_tests_properties(tsan_child_report PROPERTIES LABELS tsan
    PASS_REGULAR_EXPRESSION "WARNING: ThreadSanitizer: data race" FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
endif()

# The image library's objects linked in reverse order, so that its start-up registrations run in another order
# than in test_image; its registration test must pass in both. They are vd_image's own objects, named as CMake's
# Ninja generator names them, so nothing is compiled twice.
get_target_property(image_sources vd_image SOURCES)
set(image_objects)
foreach(source IN LISTS image_sources)
  file(RELATIVE_PATH source ${PROJECT_SOURCE_DIR} ${source})
  list(PREPEND image_objects ${CMAKE_BINARY_DIR}/CMakeFiles/vd_image.dir/${source}.o)
endforeach()
set_source_files_properties(${image_objects} PROPERTIES EXTERNAL_OBJECT ON GENERATED ON)
add_executable(test_image_order ${image_objects} ${PROJECT_SOURCE_DIR}/tests/Engine/Gr/Img/ImgRegTest.cpp)
add_dependencies(test_image_order vd_image)
target_include_directories(test_image_order PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(test_image_order PRIVATE vd_base vd_testsupport GTest::gtest)

# The tiny program that the self-patch tests copy and start.
add_executable(os_patch_probe ${PROJECT_SOURCE_DIR}/tests/Base/Os/Linux/OsPatchProbe/OsPatchProbeMain.cpp)
target_link_libraries(os_patch_probe PRIVATE vd_base)
add_dependencies(test_base os_patch_probe)
target_compile_definitions(test_base PRIVATE "OS_PATCH_PROBE=\"$<TARGET_FILE:os_patch_probe>\"")

# Programs of the translator's tests, assembled by the build.
file(GLOB gl_test_programs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/Engine/Gr/Gles3/Programs/*.asm)
vandrel_shader_programs(test_backends GlTestPrograms.h ${gl_test_programs})

# Per-executable build settings of every test program, also those that later lines add (test_*):
# - Test code dominates the sanitizer build's compile time at -O1 (about twice what -O0 costs) and gains little
#   speed from it: the test executables build at -O0 there, without line tables and without the undefined-behaviour
#   checks (together a third less compile time again; their stacks still name the functions, and AddressSanitizer
#   still checks every access); the product libraries they test keep their flags.
# - Unity build: the test files of one executable compile in batches of 16, each batch one translation unit, which
#   costs about a third of compiling the files one by one (the headers are parsed, and the inline code they bring is
#   compiled, once per batch; 16 files cost a fifth less than two batches of 8). So a name at file
#   scope of a test file (helpers, constants, fixtures, also inside `namespace {}`) must be unique within its
#   executable: name it after the file's subject, or move what two files share into tests/Support. A file that
#   #defines a macro #undefs it at its end. A clash fails the build as a redefinition in
#   CMakeFiles/<test>.dir/Unity/unity_<n>_cxx.cxx naming both files; wrapping the file's code after its includes in
#   a namespace named after the file (`namespace img_mip_test {`) ends every clash of that file at once. Files that
#   include X11 headers, whose macros (True, None, Status) would reach the next files, compile alone: they are
#   found by their includes when cmake configures. -DVANDREL_UNITY_TESTS=OFF builds every file alone.
option(VANDREL_UNITY_TESTS "Compile the test files of an executable in batches (a unity build)" ON)
get_property(vandrel_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
list(FILTER vandrel_targets INCLUDE REGEX "^test_")
foreach(target IN LISTS vandrel_targets)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0 -g0 -fno-sanitize=undefined>)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${VANDREL_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE 16)
  # GCC takes a test file's anonymous namespace, included into the batch, for one of a header.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$" OR NOT EXISTS ${source})
      continue() # generated, or an object
    endif()
    file(STRINGS ${source} x11 REGEX "^#include [<\"](X11/|Support/X11Picture\\.h)" LIMIT_COUNT 1)
    if(x11)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  vandrel_test_processes(${target})
endforeach()
# Death tests that run with no other thread in the test process fork rather than start the executable again: under
# the sanitizers a fork costs about a fifth. An executable joins this list once its :death process, run with
# GTEST_DEATH_TEST_STYLE=fast, passes and prints no "detected N threads" warning.
foreach(target test_image test_image_order test_partition test_sound)
  set_property(TEST ${target}:death APPEND PROPERTY ENVIRONMENT GTEST_DEATH_TEST_STYLE=fast)
endforeach()
# vdpeer's portal listens on the port the client's "-portal" switch reaches.
set_tests_properties(test_app:window test_sample:window PROPERTIES RESOURCE_LOCK portal_6601)
