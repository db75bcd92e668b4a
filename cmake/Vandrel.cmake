# One static library per subsystem, made of the .cpp files of its folders (not recursive: a
# folder belongs to exactly one subsystem). Files named *Entry.cpp hold program entry points.
function(vandrel_library name)
  set(sources)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/src/${dir}/*.c)
    list(FILTER found EXCLUDE REGEX "Entry\\.cpp$")
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/Empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
  set_property(GLOBAL APPEND PROPERTY VANDREL_LIBRARIES ${name})
  set(VANDREL_DIRS_${name} ${ARGN} PARENT_SCOPE)
endfunction()

# Precompiled headers, in the clang builds only (the sanitizer test build): there parsing the widely included
# headers is most of a product file's compile time. The g++ builds, the users' client among them, compile every
# file on its own includes, so a file that leans on a precompiled header instead of including what it uses still
# fails there. Each library names only headers of libraries it links.
option(VANDREL_PCH "Precompile the widely included headers in the clang builds" ON)
set(VANDREL_PCH_BASE <algorithm> <cmath> <cstring> <initializer_list> <new> [["Base/Rtl/Error.h"]] [["Base/Rtl/Log.h"]]
  [["Base/Rtl/Mem.h"]] [["Base/Rtl/Str.h"]] [["Base/Rtl/Handle.h"]] [["Base/Rtl/Array.h"]] [["Base/Rtl/File.h"]]
  [["Base/Rtl/ByteOrder.h"]])
function(vandrel_pch target)
  if(VANDREL_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(headers)
    foreach(header IN LISTS ARGN)
      list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
    # The precompiled header's own time stamp would make every compile that uses it miss the compiler cache.
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# One GoogleTest executable per subsystem, made of the test files under tests/ mirroring the
# subsystem's source folders, or the folders named after the library when a library holds several subsystems.
function(vandrel_tests name library)
  set(dirs ${ARGN})
  if(NOT dirs)
    set(dirs ${VANDREL_DIRS_${library}})
  endif()
  set(sources)
  foreach(dir IN LISTS dirs)
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${library} vd_testsupport GTest::gtest GTest::gmock)
endfunction()

# The CTest tests of a test executable: a few processes, each running a share of its tests (tests/Support/
# TestShard.h), one process per VANDREL_TEST_FILES_PER_PROCESS test files, since starting a process under the
# sanitizers costs more than most tests. Its death tests (suites named *DeathTest, each death re-running the
# program for itself) run in one process labelled "death". A test that needs a fresh process wraps its body in
# EXPECT_EXIT in such a suite. Groups named in the executable's VANDREL_TESTS_APART property ("<name>=<gtest
# filter>") run in a process of their own, test <executable>:<name>, which can then take a RESOURCE_LOCK. The tests
# its VANDREL_TESTS_LONG property names (a gtest filter) run once more at their full count (tests/Support/LongRun.h)
# as <executable>:long, labelled long, which the test command leaves out unless asked.
set(VANDREL_TEST_FILES_PER_PROCESS 8)
# Mesa's llvmpipe draws on the calling thread (LP_NUM_THREADS=0): its pool of rasteriser threads, started for every
# context, cost more system time than the tests' small pictures win from it. AddressSanitizer leaves new blocks
# unfilled (max_malloc_fill_size=0), as the other builds do, rather than writing a pattern over every block. Mesa
# keeps the shaders it compiled in the build folder, where every test process and the clients they start (each
# with a home of its own) find them, rather than compiling them again in every process.
function(vandrel_test_processes name)
  set(environment
    "TZ=UTC;ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=0:max_malloc_fill_size=0;ALSOFT_DRIVERS=null;LP_NUM_THREADS=0"
    "MESA_SHADER_CACHE_DIR=${CMAKE_BINARY_DIR}/mesa_shader_cache")
  set(apart "*DeathTest*")
  add_test(NAME ${name}:death COMMAND ${name} --gtest_filter=*DeathTest*)
  set_tests_properties(${name}:death PROPERTIES LABELS "${name};death" ENVIRONMENT "${environment}")
  get_target_property(groups ${name} VANDREL_TESTS_APART)
  foreach(group IN LISTS groups)
    if(group MATCHES "^([a-z_]+)=(.+)$")
      add_test(NAME ${name}:${CMAKE_MATCH_1} COMMAND ${name} --gtest_filter=${CMAKE_MATCH_2})
      set_tests_properties(${name}:${CMAKE_MATCH_1} PROPERTIES LABELS ${name} ENVIRONMENT "${environment}")
      string(APPEND apart ":${CMAKE_MATCH_2}")
    endif()
  endforeach()
  get_target_property(long ${name} VANDREL_TESTS_LONG)
  if(long)
    add_test(NAME ${name}:long COMMAND ${name} --gtest_filter=${long})
    set_tests_properties(${name}:long PROPERTIES LABELS "${name};long" ENVIRONMENT "${environment};VD_TEST_LONG=1")
  endif()
  get_target_property(sources ${name} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources files)
  math(EXPR shards "(${files} + ${VANDREL_TEST_FILES_PER_PROCESS} - 1) / ${VANDREL_TEST_FILES_PER_PROCESS}")
  foreach(shard RANGE 1 ${shards})
    math(EXPR index "${shard} - 1")
    add_test(NAME ${name}:${shard} COMMAND ${name} --gtest_filter=-${apart})
    set_tests_properties(${name}:${shard} PROPERTIES LABELS ${name}
      ENVIRONMENT "${environment};VD_TEST_SHARD=${index}/${shards}")
  endforeach()
endfunction()
