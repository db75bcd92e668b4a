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

# One GoogleTest executable per subsystem, made of the test files under tests/ mirroring the
# subsystem's source folders.
function(vandrel_tests name library)
  set(sources)
  foreach(dir IN LISTS VANDREL_DIRS_${library})
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${library} vd_testsupport GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TZ=UTC;ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=0;ALSOFT_DRIVERS=null"
               LABELS ${name})
endfunction()
