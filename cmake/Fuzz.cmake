# Fuzz targets: plain LLVMFuzzerTestOneInput sources under tests/Fuzz, each with its seed corpus in
# tests/Fuzz/Corpus/<name>. In the normal build each becomes fuzz_<name>, linked with a small driver that runs
# the seeds and a few seconds of deterministic mutations as a CTest. With VANDREL_LIBFUZZER (clang, see
# scripts/fuzz.sh) the same sources link with libFuzzer instead. Adding a target is one vandrel_fuzz_target line.
option(VANDREL_LIBFUZZER "Build the fuzz targets with clang's libFuzzer (scripts/fuzz.sh)" OFF)
option(VANDREL_FUZZ "Build and run the fuzz targets with the tests" ON)
set(VANDREL_FUZZ_SECONDS 3 CACHE STRING "Seconds of mutations each fuzz target runs under CTest")

if(VANDREL_LIBFUZZER)
  # Every library is instrumented for coverage; clang's warnings are not the ones the project builds under.
  get_property(fuzz_libraries GLOBAL PROPERTY VANDREL_LIBRARIES)
  foreach(library IN LISTS fuzz_libraries)
    target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link,address -Wno-error)
  endforeach()
endif()

function(vandrel_fuzz_target name library source)
  set(corpus ${PROJECT_SOURCE_DIR}/tests/Fuzz/Corpus/${name})
  if(VANDREL_LIBFUZZER)
    add_executable(fuzz_${name} ${PROJECT_SOURCE_DIR}/${source})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address -Wno-error)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address)
  elseif(VANDREL_TESTS AND VANDREL_FUZZ)
    add_executable(fuzz_${name} ${PROJECT_SOURCE_DIR}/${source} ${PROJECT_SOURCE_DIR}/tests/Fuzz/FuzzDriver.cpp)
    add_test(NAME fuzz_${name} COMMAND fuzz_${name} ${corpus} ${VANDREL_FUZZ_SECONDS})
    set_tests_properties(fuzz_${name} PROPERTIES LABELS "fuzz;test_${library}"
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
  else()
    return()
  endif()
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(fuzz_${name} PRIVATE vd_${library})
endfunction()

vandrel_fuzz_target(riff storage tests/Fuzz/RiffFuzz.cpp)
vandrel_fuzz_target(cmp base tests/Fuzz/CmpFuzz.cpp)
vandrel_fuzz_target(dxt image tests/Fuzz/DxtFuzz.cpp)
vandrel_fuzz_target(fnt image tests/Fuzz/FntFuzz.cpp)
vandrel_fuzz_target(archive storage tests/Fuzz/ArchiveFuzz.cpp)
vandrel_fuzz_target(text_coded events tests/Fuzz/TextCodedFuzz.cpp)
# Its string files lie in a temporary folder.
if(TARGET fuzz_text_coded)
  target_sources(fuzz_text_coded PRIVATE ${PROJECT_SOURCE_DIR}/tests/Support/TempDir.cpp)
endif()
vandrel_fuzz_target(text_records events tests/Fuzz/TextRecordsFuzz.cpp)
vandrel_fuzz_target(chat net tests/Fuzz/ChatFuzz.cpp)
vandrel_fuzz_target(msgconn net tests/Fuzz/MsgConnFuzz.cpp)
vandrel_fuzz_target(gamemsg net tests/Fuzz/GameMsgFuzz.cpp)
