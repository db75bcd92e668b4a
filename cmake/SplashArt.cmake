# The large splash's artwork: tools/SplashArt.cpp draws it and encodes the image files into a source of vd_download.
add_executable(splash_art ${PROJECT_SOURCE_DIR}/tools/SplashArt.cpp)
set(splash_art_output ${CMAKE_BINARY_DIR}/generated/DnSplashArt.cpp)
add_custom_command(OUTPUT ${splash_art_output}
  COMMAND splash_art ${splash_art_output}
  DEPENDS splash_art
  COMMENT "Drawing the splash artwork")
target_sources(vd_download PRIVATE ${splash_art_output})
