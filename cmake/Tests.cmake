# Shared test helpers (fixtures, temporary folders) live in tests/Support.
file(GLOB support_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/Support/*.cpp)
add_library(vd_testsupport STATIC ${support_sources})
target_include_directories(vd_testsupport PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(vd_testsupport PUBLIC vd_base GTest::gtest)

vandrel_tests(test_base vd_base)
vandrel_tests(test_storage vd_storage)
vandrel_tests(test_image vd_image)
vandrel_tests(test_platform vd_platform)
