# qiro_test(<name> SOURCES ... LIBS ...): one GoogleTest executable whose every
# test runs in its own process (the engine keeps process-wide singletons).
function(qiro_test name)
  cmake_parse_arguments(QT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${QT_SOURCES})
  target_link_libraries(${name} PRIVATE ${QT_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE QIRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             QIRO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
endfunction()
