# Subsystems and their source folders under src/. A folder belongs to one subsystem only.
vandrel_library(vd_base
  Base/Rtl Base/Compress Base/Os Base/Os/Linux Base/Os/Linux/Exe Base/Os/Linux/Exe/Nt
  Base/Os/Linux/Exe/ErrDump Main Param Pref Lang)
vandrel_library(vd_storage
  Base/Rtl/Exe Base/Services Base/Crypt Base/Os/Linux/Install Base/Os/Linux/Ime)
# SHA digests and the key exchange's modular exponentiation come from the system's libcrypto.
find_package(OpenSSL REQUIRED)
target_link_libraries(vd_storage PUBLIC OpenSSL::Crypto)
vandrel_library(vd_image
  Engine/Gr/Img Engine/Gr/Fnt)
vandrel_library(vd_platform
  Platform Platform/Registry Platform/Credentials Platform/MessageBox Platform/MmTimer Platform/Window
  Platform/Imm Platform/Dialog Platform/Direct3D9 Platform/Sspi)
# The graphics core, with the null back end until the back ends have a library of their own.
vandrel_library(vd_graphics Engine/Gr Engine/Gr/Null)
# The map core's spatial partition and the UI's small math helpers, which the graphics core's lights call: each a
# library of its own below the graphics core. The map core is otherwise only its seams yet.
vandrel_library(vd_map Engine/Map Engine/Map/Services)
vandrel_library(vd_ui_math Ui/Math)
# Later subsystems that the client start-up and shutdown call: for now only their narrow seams.
vandrel_library(vd_events Engine/Event Engine/Frame Engine/Text)
vandrel_library(vd_net Net/Msg Net/GameLib Net/Const Net/Cli Net/Cli/Linux Net/FileCli Net/DiagLib Download)
# The servers' key-exchange block is a build input: 136 comma-separated byte values. The default is the test
# block, which only the loopback test peer answers.
set(VANDREL_KEY_BLOCK ${PROJECT_SOURCE_DIR}/tests/Net/Peer/TestKeyBlock.inc CACHE FILEPATH "Key-exchange block")
target_compile_definitions(vd_net PRIVATE "MSG_KEY_BLOCK_FILE=\"${VANDREL_KEY_BLOCK}\"")
# Web requests of the portal log-in, and the XML of its answers.
find_package(CURL REQUIRED)
find_package(EXPAT REQUIRED)
target_link_libraries(vd_net PRIVATE CURL::libcurl EXPAT::EXPAT)
vandrel_library(vd_sound Engine/Sound)
# Graphics back ends: Direct3D 9 on its stand-in, OpenGL ES 3 on EGL, and the render window they draw into.
vandrel_library(vd_backends Engine/Gr/Dx9 Engine/Gr/Gles3 Engine/Gr/Window Engine/Gr/Window/Linux)
vandrel_library(vd_model Engine/Model)
vandrel_library(vd_agent Engine/Agent)
vandrel_library(vd_game_chars Char/Cli Chat Const)
vandrel_library(vd_game_items Composite)
vandrel_library(vd_ui Ui)
include(cmake/ConstData.cmake)
# The sound mixing engine: a library of its own with its own OS layer, memory and strings; it calls nothing of
# the program and includes its own headers by name.
vandrel_library(vd_sme External/Src/Sme/src External/Src/Sme/linux/src)
target_include_directories(vd_sme PUBLIC ${PROJECT_SOURCE_DIR}/src/External/Src/Sme/src
                                         ${PROJECT_SOURCE_DIR}/src/External/Src/Sme/linux/src)

# Subsystems 1 and 2 call each other (start-up checks the install, the file layer opens archives).
target_link_libraries(vd_base PUBLIC vd_storage vd_platform)
# The cycle is listed three times: a dialog of the platform library reaches the native windows of the base,
# whose input translation reaches the input methods of storage, which call back into the base; and an executable
# whose own objects enter the cycle late (the constant-table tests) needs the third pass too.
set_property(TARGET vd_base PROPERTY LINK_INTERFACE_MULTIPLICITY 3)
target_link_libraries(vd_storage PUBLIC vd_base)
target_link_libraries(vd_image PUBLIC vd_base)
target_link_libraries(vd_graphics PUBLIC vd_image vd_map vd_ui_math)
target_link_libraries(vd_map PUBLIC vd_base)
target_link_libraries(vd_ui_math PUBLIC vd_base)
# The event system binds the graphics device.
target_link_libraries(vd_events PUBLIC vd_graphics)
# Converters that only register themselves at start-up: nothing calls their object, so name it for the linker.
target_link_options(vd_image INTERFACE "LINKER:--undefined=g_imgDxtConverters")
target_link_libraries(vd_platform PUBLIC vd_base)
# The window system: Xlib, used when a display is there.
find_package(X11 REQUIRED)
target_link_libraries(vd_platform PUBLIC X11::X11 X11::Xrandr X11::Xi X11::Xcursor)
# Text of the native windows.
find_package(Freetype REQUIRED)
find_package(Fontconfig REQUIRED)
target_link_libraries(vd_base PUBLIC Freetype::Freetype Fontconfig::Fontconfig)
# The client start-up (subsystem 1) calls into these; each of them builds on the base runtime.
foreach(library vd_graphics vd_backends vd_events vd_net vd_sound vd_model vd_map vd_agent vd_game_chars vd_game_items vd_ui)
  target_link_libraries(vd_base PUBLIC ${library})
  target_link_libraries(${library} PUBLIC vd_base)
endforeach()
