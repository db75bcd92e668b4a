# Subsystems and their source folders under src/. A folder belongs to one subsystem only. Each library links
# only the libraries below it, so they form no cycle; tools/check_layers.py reads this file and fails when a file
# includes a header of a library outside its library's link closure.
#
# The base runtime with its OS layer and the stand-ins of Windows services that the OS layer is built on.
set(VANDREL_BASE_RUNTIME_DIRS
  Base/Rtl Base/Compress Base/Os Base/Os/Linux Base/Os/Linux/Exe Base/Os/Linux/Exe/Nt Base/Os/Linux/Exe/ErrDump)
set(VANDREL_BASE_STORAGE_DIRS
  Base/Rtl/Exe Base/Services Base/Crypt Base/Os/Linux/Install Base/Os/Linux/Ime)
set(VANDREL_BASE_PLATFORM_DIRS
  Platform Platform/Registry Platform/Credentials Platform/MessageBox Platform/MmTimer Platform/Window
  Platform/Imm Platform/Dialog Platform/Direct3D9 Platform/Sspi)
vandrel_library(vd_base ${VANDREL_BASE_RUNTIME_DIRS} ${VANDREL_BASE_STORAGE_DIRS} ${VANDREL_BASE_PLATFORM_DIRS})
# Storage and the stand-ins call the runtime and the runtime calls them, so they are one library; links may still
# name them.
add_library(vd_storage ALIAS vd_base)
add_library(vd_platform ALIAS vd_base)
# SHA digests and the key exchange's modular exponentiation come from the system's libcrypto.
find_package(OpenSSL REQUIRED)
# The window system: Xlib, used when a display is there; and the text of the native windows.
find_package(X11 REQUIRED)
find_package(Freetype REQUIRED)
find_package(Fontconfig REQUIRED)
target_link_libraries(vd_base PUBLIC OpenSSL::Crypto X11::X11 X11::Xrandr X11::Xi X11::Xcursor Freetype::Freetype
                                     Fontconfig::Fontconfig)
# The command-line switches, which the start-up parses and the network layer reads.
vandrel_library(vd_param Param)
target_link_libraries(vd_param PUBLIC vd_base)
vandrel_library(vd_image
  Engine/Gr/Img Engine/Gr/Fnt)
target_link_libraries(vd_image PUBLIC vd_base)
# Converters that only register themselves at start-up: nothing calls their object, so name it for the linker.
target_link_options(vd_image INTERFACE "LINKER:--undefined=g_imgDxtConverters")
# The spatial partition and the small math helpers that the graphics core's lights and the UI call: each a library
# of its own below the graphics core.
vandrel_library(vd_partition Engine/Partition)
target_link_libraries(vd_partition PUBLIC vd_base)
vandrel_library(vd_math Engine/Math)
target_link_libraries(vd_math PUBLIC vd_base)
# The graphics core and its back ends in one library, since the core's table of back ends names each of them:
# the null back end, Direct3D 9 on its stand-in, OpenGL ES 3 on EGL, and the render window they draw into.
set(VANDREL_BACKEND_DIRS Engine/Gr/Dx9 Engine/Gr/Gles3 Engine/Gr/Window Engine/Gr/Window/Linux)
vandrel_library(vd_graphics Engine/Gr Engine/Gr/Null Engine/Services/PostProc ${VANDREL_BACKEND_DIRS})
target_link_libraries(vd_graphics PUBLIC vd_image vd_partition vd_math)
# Later subsystems that the client start-up and shutdown call: for now only their narrow seams.
# The event system binds the graphics device.
vandrel_library(vd_events Engine/Event Engine/Frame Engine/Text)
target_link_libraries(vd_events PUBLIC vd_graphics)
vandrel_library(vd_sound Engine/Sound Engine/Sound/Dedezide Engine/Sound/Mp3)
target_link_libraries(vd_sound PUBLIC vd_base vd_sme)
vandrel_library(vd_model Engine/Model Engine/Services/MeshReduce)
target_link_libraries(vd_model PUBLIC vd_graphics vd_sound)
# The map core: the current map and its file, above the graphics core, models and sound.
vandrel_library(vd_map Engine/Map Engine/Map/Occluders Engine/Map/PathEngine Engine/Map/Sound Engine/Services)
target_link_libraries(vd_map PUBLIC vd_events vd_model vd_sound vd_partition)
# The terrain, above the map core, whose chunk table runs the terrain's chunk operations once the terrain has
# registered them at start-up: every program that links the terrain names the registration for the linker.
vandrel_library(vd_terrain Engine/Map/Terrain)
target_link_libraries(vd_terrain PUBLIC vd_map)
target_link_options(vd_terrain INTERFACE "LINKER:--undefined=g_trnMapKind")
# The props, above the map core the same way: their chunk kind and their answers to the map's props calls.
vandrel_library(vd_props Engine/Map/Props)
target_link_libraries(vd_props PUBLIC vd_map)
target_link_options(vd_props INTERFACE "LINKER:--undefined=g_prMapKind")
# Environments, ground cover, shores and the water, above the terrain they grow on, registered with the map core
# the same way.
vandrel_library(vd_ground Engine/Map/Env Engine/Map/Shore Engine/Map/Water Engine/Map/Zones)
# Population repeats exactly on every build: no fused multiply-adds.
target_compile_options(vd_ground PRIVATE -ffp-contract=off)
target_link_libraries(vd_ground PUBLIC vd_terrain)
target_link_options(vd_ground INTERFACE "LINKER:--undefined=g_envMapKind" "LINKER:--undefined=g_shrMapKind"
                    "LINKER:--undefined=g_waterMapKind" "LINKER:--undefined=g_znMapKind")
# The path data, above the map core the same way: its chunk kind and its answers to the map's path calls; its
# expansion builds the walking planes from the terrain, the props and the ground cover's placements.
vandrel_library(vd_path Engine/Map/Path)
target_link_libraries(vd_path PUBLIC vd_props vd_ground)
target_link_options(vd_path INTERFACE "LINKER:--undefined=g_pathMapKind")
# Line of sight, above the props and the ground cover whose placements it files: its chunk kind and its answers
# to the map's sight calls.
vandrel_library(vd_sight Engine/Map/Sight)
target_link_libraries(vd_sight PUBLIC vd_props vd_ground)
target_link_options(vd_sight INTERFACE "LINKER:--undefined=g_stMapKind")
# The network: the message layer (connections, channels, the key exchange) with the game library it uses, below
# the agent engine, which registers and sends its own messages; the game client above them (authentication, the
# web portal, transactions, game commands, the diagnostic); and the file client, which lands received files in
# the archive through the expanders of their formats.
vandrel_library(vd_net_msg Net/Msg Net/GameLib)
target_link_libraries(vd_net_msg PUBLIC vd_base)
# The servers' key-exchange block is a build input: 136 comma-separated byte values. The default is the test
# block, which only the loopback test peer answers.
set(VANDREL_KEY_BLOCK ${PROJECT_SOURCE_DIR}/tests/Net/Peer/TestKeyBlock.inc CACHE FILEPATH "Key-exchange block")
target_compile_definitions(vd_net_msg PRIVATE "MSG_KEY_BLOCK_FILE=\"${VANDREL_KEY_BLOCK}\"")
vandrel_library(vd_agent Engine/Agent)
target_link_libraries(vd_agent PUBLIC vd_map vd_net_msg)
vandrel_library(vd_net_game Net/Cli Net/Cli/Linux Net/Const Net/DiagLib)
target_link_libraries(vd_net_game PUBLIC vd_net_msg vd_param vd_events vd_agent)
# The web portal's default host is a build input too; the default lies under the placeholder domain of the
# other server names, so no build sends a player's name and password to a host the project does not control.
set(VANDREL_PORTAL_HOST "" CACHE STRING "Default web-portal host (empty: under the placeholder domain)")
set(portal_host ${VANDREL_PORTAL_HOST})
if(NOT portal_host)
  set(portal_host "portal.vandrel.example")
endif()
set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/Net/Cli/GcPortalWeb.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "VANDREL_PORTAL_HOST=\"${portal_host}\"")
# Web requests of the portal log-in, and the XML of its answers.
find_package(CURL REQUIRED)
find_package(EXPAT REQUIRED)
target_link_libraries(vd_net_game PRIVATE CURL::libcurl EXPAT::EXPAT)
vandrel_library(vd_net_file Net/FileCli Download/Bloat)
target_link_libraries(vd_net_file PUBLIC vd_events vd_map vd_model)
vandrel_library(vd_game_chars Char Const)
# The interface texture loader makes the models' white placeholder picture.
target_link_libraries(vd_game_chars PUBLIC vd_events vd_model)
# The controls: the frame classes, default procs and layout that every control and window is built on; the model
# view shows models, and the skinned bars take the team colours from the constant tables.
vandrel_library(vd_controls Engine/Controls Engine/Dialog Ui/Controls)
target_link_libraries(vd_controls PUBLIC vd_events vd_model vd_game_chars)
# The agent views: what the player sees of every agent, above the agent engine, the models and the constant tables.
vandrel_library(vd_agentview AgentView)
target_link_libraries(vd_agentview PUBLIC vd_agent vd_game_chars vd_game_items)
# The download system (archives, install discs, patching, its windows) and the native alert boxes, above the file
# client; the download system shows embedded texts.
vandrel_library(vd_download Download Alert)
target_link_libraries(vd_download PUBLIC vd_net_file vd_game_chars)
# Items, bags and inventories with their names, and the composite models they are drawn with, guilds, missions,
# parties, the trade session and the account client (its PvP unlocks name themselves through the items);
# below the character client, whose start-up registers their contexts. Their messages go through the game
# connection and their files through the download system.
vandrel_library(vd_game_items Account/Cli Composite Composite/Data Guild/Cli Item Item/Cli Mission/Cli Party/Cli Trade/Cli)
target_link_libraries(vd_game_items PUBLIC vd_events vd_game_chars vd_agent vd_net_game vd_download)
# The controls that read game state (the item image, the skill icon, the colour picker, the district selector and
# the links): above the controls and the game state they show; the skill icon judges its requirements by the
# agent views and the controlled character, and follows the high-definition preference.
vandrel_library(vd_game_controls Ui/Game/Controls)
target_link_libraries(vd_game_controls PUBLIC vd_controls vd_game_items vd_char_cli vd_pref)
# The character client sends through the game connection; the chat road (commands, the chat log and filter, the
# friend list) lives with it, since the character messages ask the friend list and the chat names players. The
# gadget and cinematic clients register their rows with it and drive the agent views.
vandrel_library(vd_char_cli Char/Cli Chat Cinematic Cinematic/Cli Comm Friend Gadget/Cli)
target_link_libraries(vd_char_cli PUBLIC vd_agentview vd_net_game vd_game_chars vd_game_items vd_sound)
# Preferences and the languages offered: read by the interface shell and the start-up, above the game state whose
# values they store and announce.
vandrel_library(vd_pref Pref Lang)
target_link_libraries(vd_pref PUBLIC vd_char_cli vd_net_game vd_events vd_param vd_game_chars)
# The interface: the game UI shell and the pre-game screens (the start-up of the interface, the root frame and the
# screens under it), the in-game view with its camera, HUD, texts over agents and compass, and the in-game windows,
# over every module they show or drive.
set(VANDREL_UI_DIRS Ui Ui/Loading Ui/Account Ui/Char Ui/Dialog Ui/Store Ui/Game/CharCreate
  Ui/Game Ui/Game/AgentText Ui/Game/Chat Ui/Game/Compass
  Ui/Game/Map Ui/Game/Observe Ui/Game/Party
  Ui/Game/Quest Ui/Game/PvpItem Ui/Game/Score Ui/Game/Templates Ui/Game/Vendor Ui/Game/Marketplace
  Ui/Game/Attributes Ui/Game/Feat Ui/Game/AutoTourn Ui/Game/Book Ui/Game/Credits Ui/Game/Guild Ui/Game/Inventory
  Ui/Game/View Ui/Game/Common Ui/Game/Camera Ui/Game/Hud Ui/Game/Skills Ui/Game/Agents Ui/Game/Character
  Ui/Game/Items Ui/Game/Mission Ui/Game/Social Ui/Game/Help)
vandrel_library(vd_ui ${VANDREL_UI_DIRS})
target_link_libraries(vd_ui PUBLIC vd_pref vd_game_controls vd_char_cli vd_agentview vd_download vd_net_game
                            vd_terrain vd_props vd_ground vd_path vd_sight)
include(cmake/SplashArt.cmake)
# The network libraries and the download system together, as the network tests and tools link them.
add_library(vd_net INTERFACE)
target_link_libraries(vd_net INTERFACE vd_net_game vd_download)
set(VANDREL_DIRS_vd_net ${VANDREL_DIRS_vd_net_msg} ${VANDREL_DIRS_vd_net_game} ${VANDREL_DIRS_vd_net_file}
                        ${VANDREL_DIRS_vd_download})
include(cmake/ConstData.cmake)
include(cmake/ShaderAsm.cmake)
# The sound mixing engine: a library of its own with its own OS layer, memory and strings; it calls nothing of
# the program and includes its own headers by name.
# The stand-ins of the sound devices the engine and the sound layer drive (DirectSound, ASIO): they use only the C++
# library, so the engine stays free of the program.
vandrel_library(vd_platform_sound Platform/DirectSound Platform/Asio)
vandrel_library(vd_sme External/Src/Sme/src External/Src/Sme/linux/src)
target_link_libraries(vd_sme PUBLIC vd_platform_sound)
target_include_directories(vd_sme PUBLIC ${PROJECT_SOURCE_DIR}/src/External/Src/Sme/src
                                         ${PROJECT_SOURCE_DIR}/src/External/Src/Sme/linux/src)
# The WinMM and WASAPI outputs play through ALSA; OpenAL is loaded at run time.
find_package(ALSA REQUIRED)
target_link_libraries(vd_sme PRIVATE ALSA::ALSA)
# The game's OpenAL device folds ALSA's complaints about a missing device into its log.
target_link_libraries(vd_sound PRIVATE ALSA::ALSA)
# The client's start-up and shutdown: the top, which calls into every subsystem through the interface shell.
vandrel_library(vd_app Main)
target_link_libraries(vd_app PUBLIC vd_ui)

# Precompiled headers (clang builds): the runtime's headers in every library of the program (not the sound mixing
# engine's, which use nothing of it), and the interface's own in its library, whose files include most of them.
get_property(vandrel_pch_libraries GLOBAL PROPERTY VANDREL_LIBRARIES)
list(REMOVE_ITEM vandrel_pch_libraries vd_sme vd_platform_sound vd_ui)
foreach(library IN LISTS vandrel_pch_libraries)
  vandrel_pch(${library} ${VANDREL_PCH_BASE})
endforeach()
vandrel_pch(vd_ui ${VANDREL_PCH_BASE} <iterator> [["Engine/Frame/UiMsg.h"]] [["Engine/Frame/FrameMsg.h"]]
  [["Engine/Controls/Ctl.h"]] [["Engine/Controls/CtlText.h"]] [["Engine/Controls/CtlTextMl.h"]]
  [["Engine/Controls/CtlBtn.h"]] [["Engine/Controls/CtlView.h"]] [["Engine/Controls/CtlFrameList.h"]]
  [["Engine/Controls/CtlImg.h"]] [["Engine/Gr/GrTexture.h"]] [["Engine/Gr/GrMaterial.h"]] [["Ui/Ui.h"]]
  [["Ui/Controls/UiCtlSkin.h"]] [["Ui/Controls/UiCtlBtn.h"]] [["Ui/Controls/UiCtlInstance.h"]]
  [["Ui/Controls/UiCtlDlg.h"]] [["Char/Cli/CharCli.h"]] [["Mission/Cli/MissionCli.h"]] [["Item/Cli/ItemCli.h"]]
  [["Pref/Pref.h"]] [["AgentView/AgentView.h"]])

# Unity build of the product libraries in the clang builds (the sanitizer test build), where a product file's compile
# is mostly its headers: the files of a library compile in batches, each batch one translation unit.
# tools/unity_groups.py batches them when cmake configures, keeping files whose names at file scope meet apart (also
# those in `namespace {}` or `static`, which could not meet in a file of their own), and the files it cannot batch
# safely (window-system headers, macros left defined) alone. A name added to a file after that can still meet one
# of its batch: the build then fails as a redefinition in CMakeFiles/<library>.dir/Unity/unity_<group>_cxx.cxx, and
# configuring again (touch a CMake file) batches anew. The g++ builds, the users' client among them, compile every
# file on its own. -DVANDREL_UNITY_PRODUCT=OFF does that here too.
option(VANDREL_UNITY_PRODUCT "Compile the product libraries in batches in the clang builds (a unity build)" ON)
if(VANDREL_UNITY_PRODUCT AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  get_property(vandrel_unity_libraries GLOBAL PROPERTY VANDREL_LIBRARIES)
  # test_image_order links vd_image's objects by their names, in another order.
  list(REMOVE_ITEM vandrel_unity_libraries vd_image)
  # One run of the script for every library: starting the interpreter costs more than batching a library.
  set(arguments)
  foreach(library IN LISTS vandrel_unity_libraries)
    get_target_property(sources ${library} SOURCES)
    set(files ${sources})
    list(FILTER files INCLUDE REGEX "\\.(cpp|c)$")
    set(others_${library} ${sources})
    list(REMOVE_ITEM others_${library} ${files})
    # Executables with tables of their own compile the table files again (vandrel_const_test_tables): a batch holding
    # one would define its functions twice there.
    set(tables ${files})
    list(FILTER tables INCLUDE REGEX "/src/Const/[^/]+$")
    if(tables)
      list(REMOVE_ITEM files ${tables})
      set_source_files_properties(${tables} TARGET_DIRECTORY ${library} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    set(ordered_${library} ${tables})
    list(APPEND arguments @${library} ${files})
  endforeach()
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/unity_groups.py ${arguments}
                  OUTPUT_VARIABLE batches COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" batches "${batches}")
  # A batch's files are written into its unit in the order of the library's sources.
  foreach(line IN LISTS batches)
    if(line MATCHES "^([a-z_0-9]+) ([0-9]+|alone) (.+)$")
      set(library ${CMAKE_MATCH_1})
      list(APPEND ordered_${library} ${CMAKE_MATCH_3})
      if(CMAKE_MATCH_2 STREQUAL "alone")
        set_source_files_properties(${CMAKE_MATCH_3} TARGET_DIRECTORY ${library}
                                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      else()
        set_source_files_properties(${CMAKE_MATCH_3} TARGET_DIRECTORY ${library}
                                    PROPERTIES UNITY_GROUP ${library}_${CMAKE_MATCH_2})
      endif()
    endif()
  endforeach()
  foreach(library IN LISTS vandrel_unity_libraries)
    set_target_properties(${library} PROPERTIES SOURCES "${ordered_${library}};${others_${library}}" UNITY_BUILD ON
                                                UNITY_BUILD_MODE GROUP)
  endforeach()
endif()
