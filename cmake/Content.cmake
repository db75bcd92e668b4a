# Writers of the client's content formats, field by field as the loaders read them (tools/Content, whose folders
# mirror src/): shared by the tests, the benchmarks and the content kit. Each library links only what its writers
# call, so a test that writes a map file does not take the chunk kinds of the map's parts with it.
set(VANDREL_CONTENT_DIR ${PROJECT_SOURCE_DIR}/tools/Content)
# Header-only writers: glyph codes, language string records, environment chunks.
add_library(vd_writers INTERFACE)
target_include_directories(vd_writers INTERFACE ${VANDREL_CONTENT_DIR})
target_link_libraries(vd_writers INTERFACE vd_base)
add_library(vd_mapwriter STATIC ${VANDREL_CONTENT_DIR}/Engine/Map/MapFileWriter.cpp
                                ${VANDREL_CONTENT_DIR}/Engine/Map/MapChunkWriter.cpp)
target_include_directories(vd_mapwriter PUBLIC ${VANDREL_CONTENT_DIR})
target_link_libraries(vd_mapwriter PUBLIC vd_map)
# The terrain writer's expansion check runs the terrain's own expansion.
add_library(vd_terrainwriter STATIC ${VANDREL_CONTENT_DIR}/Engine/Map/Terrain/TerrainFixture.cpp)
target_link_libraries(vd_terrainwriter PUBLIC vd_mapwriter vd_terrain)
# A downloaded map's path chunk is built by the path's own expansion.
add_library(vd_pathwriter STATIC ${VANDREL_CONTENT_DIR}/Engine/Map/Path/PathFixtures.cpp)
target_link_libraries(vd_pathwriter PUBLIC vd_terrainwriter vd_path)
add_library(vd_modelwriter STATIC ${VANDREL_CONTENT_DIR}/Engine/Model/ModelFixtureChunks.cpp
                                  ${VANDREL_CONTENT_DIR}/Engine/Model/ModelFixtureCodes.cpp)
target_include_directories(vd_modelwriter PUBLIC ${VANDREL_CONTENT_DIR})
target_link_libraries(vd_modelwriter PUBLIC vd_model)
# Composite catalogues and the parts they name; loading one starts the composites.
add_library(vd_compositewriter STATIC ${VANDREL_CONTENT_DIR}/Composite/CompositeContent.cpp)
target_link_libraries(vd_compositewriter PUBLIC vd_modelwriter vd_game_items)
# MP3 files encoded by LAME.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LAME REQUIRED IMPORTED_TARGET lame)
add_library(vd_mp3writer STATIC ${VANDREL_CONTENT_DIR}/Engine/Sound/Mp3Writer.cpp)
target_include_directories(vd_mp3writer PUBLIC ${VANDREL_CONTENT_DIR})
target_link_libraries(vd_mp3writer PRIVATE PkgConfig::LAME)
