# Constant tables: tools/ConstGen.cpp turns data files into a table source at build time. The program's tables
# come from src/Const/ConstData.txt; tests compile the constant-table module again over tables that test data
# files override (vandrel_const_test_tables), so they see tables of their own. VANDREL_CONST_FIXTURE holds
# synthetic skills, maps, heroes and world-map tiles for tests that read them.
add_executable(const_gen ${PROJECT_SOURCE_DIR}/tools/ConstGen.cpp)
set(VANDREL_CONST_DATA ${PROJECT_SOURCE_DIR}/src/Const/ConstData.txt)
set(VANDREL_CONST_FIXTURE ${PROJECT_SOURCE_DIR}/tests/Const/ConstFixtureData.txt)

function(vandrel_const_tables output)
  add_custom_command(OUTPUT ${output}
    COMMAND const_gen ${output} ${ARGN}
    DEPENDS const_gen ${ARGN}
    COMMENT "Generating ${output}")
  # The generated rows brace some scalars, which clang warns of.
  set_source_files_properties(${output} PROPERTIES COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:Clang>:-Wno-braced-scalar-init>")
endfunction()

# The deployment's content tables (the font table) are a build input like the key block: a data file read after
# the program's, whose tables replace its placeholders. Without it the client draws every text in the frame
# system's built-in font.
set(VANDREL_CONST_CONTENT "" CACHE FILEPATH "Data file of the content's constant tables (the fonts)")
vandrel_const_tables(${CMAKE_BINARY_DIR}/generated/ConstTables.cpp ${VANDREL_CONST_DATA} ${VANDREL_CONST_CONTENT})
target_sources(vd_game_chars PRIVATE ${CMAKE_BINARY_DIR}/generated/ConstTables.cpp)

# The target's own copy of the constant-table module, with the test data files' tables over the program's (a
# later file's over an earlier one's).
function(vandrel_const_test_tables target)
  set(output ${CMAKE_BINARY_DIR}/generated/${target}Tables.cpp)
  vandrel_const_tables(${output} ${VANDREL_CONST_DATA} ${ARGN})
  file(GLOB const_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/Const/*.cpp)
  target_sources(${target} PRIVATE ${const_sources} ${output})
endfunction()
