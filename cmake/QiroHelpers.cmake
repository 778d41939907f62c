# qiro_test(<name> SOURCES ... LIBS ... [LABELS ...]): one GoogleTest executable
# whose every test runs in its own process (the engine keeps process-wide
# singletons). LABELS tags its tests for ctest -L (tsan: also run under
# ThreadSanitizer by scripts/test). PROPERTIES are further ctest properties of
# every test (for example FIXTURES_REQUIRED of a fixture step).
function(qiro_test name)
  cmake_parse_arguments(QT "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${QT_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/PrivateNetEnv.cpp)
  target_link_libraries(${name} PRIVATE ${QT_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  # Helpers every test area shares (child processes, loopback sockets).
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE QIRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             QIRO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(QT_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300 LABELS "${QT_LABELS}" ${QT_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300 ${QT_PROPERTIES})
  endif()
  if("tsan" IN_LIST QT_LABELS)
    set_property(GLOBAL APPEND PROPERTY QIRO_TSAN_TARGETS ${name})
  endif()
endfunction()

# qiro_add_subfolders(): adds every sub-folder of the current folder that has
# a CMakeLists.txt, in name order (tests, tools and benchmarks grow this way).
macro(qiro_add_subfolders)
  file(GLOB _qiro_children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _qiro_children)
  foreach(_qiro_child IN LISTS _qiro_children)
    if(IS_DIRECTORY ${_qiro_child} AND EXISTS ${_qiro_child}/CMakeLists.txt)
      add_subdirectory(${_qiro_child})
    endif()
  endforeach()
endmacro()
