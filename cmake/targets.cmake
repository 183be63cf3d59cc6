# The kinds of target that the tree is made of. Each takes SOURCES and LINKS.
#
# The build directory has the shape of an installed tree: bin/, lib/ and share/quillmesh/.

set(CMAKE_INSTALL_RPATH "$ORIGIN/../lib")

function(_qm_setup target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  target_sources(${target} PRIVATE ${ARG_SOURCES})
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  qm_check_layers(${target} ${ARG_LINKS})
endfunction()

# Programs and libraries go where an installed tree has them; what only the tests use (a target
# under tests/) is built there too, so that machines find it, but not installed.
function(_qm_deliver target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT folder MATCHES "^tests(/|$)")
    install(TARGETS ${target} RUNTIME DESTINATION bin LIBRARY DESTINATION lib)
  endif()
endfunction()

# Code that is linked into its users. It holds no state that a whole process must share.
function(qm_library target)
  add_library(${target} STATIC)
  _qm_setup(${target} ${ARGN})
endfunction()

# A stand-in whose state exists once in a process. It exports its C++ interface.
function(qm_platform_library target)
  add_library(${target} SHARED)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET default)
  target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  _qm_setup(${target} ${ARGN})
  _qm_deliver(${target})
endfunction()

# One subject of a shared library whose state exists once in a process (the server core): an
# object library that only that library links (PART_OF), so that its state is not copied into
# the library's users.
function(qm_library_part target)
  cmake_parse_arguments(PART "" "PART_OF" "" ${ARGN})
  add_library(${target} OBJECT)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET default)
  target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  _qm_setup(${target} ${PART_UNPARSED_ARGUMENTS})
  set_property(GLOBAL APPEND PROPERTY QM_PARTS_${PART_PART_OF} ${target})
endfunction()

# A shared library made of the parts that name it. It exports their C++ interface, and what is
# marked QM_EXPORT. LINKS are what its users need with it; the parts are never handed on.
function(qm_parts_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  get_property(parts GLOBAL PROPERTY QM_PARTS_${target})
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET default)
  target_link_libraries(${target} PRIVATE ${parts} PUBLIC ${ARG_LINKS})
  qm_check_layers(${target} ${parts} ${ARG_LINKS})
  _qm_deliver(${target})
endfunction()

# Code whose every object file its users link, so that the tables that its files fill at start
# (pages, strings, help panels) are all there.
function(qm_whole_library target)
  add_library(${target} OBJECT)
  _qm_setup(${target} ${ARGN})
endfunction()

# A shared library, plug-in or driver. It exports only what is marked QM_EXPORT.
function(qm_module target)
  add_library(${target} SHARED)
  _qm_setup(${target} ${ARGN})
  _qm_deliver(${target})
endfunction()

function(qm_program target)
  add_executable(${target})
  _qm_setup(${target} ${ARGN})
  _qm_deliver(${target})
endfunction()

# Files that programs read at run time; they go to share/<directory>.
function(qm_data directory)
  foreach(file ${ARGN})
    cmake_path(GET file FILENAME name)
    configure_file(${file} ${PROJECT_BINARY_DIR}/share/${directory}/${name} COPYONLY)
  endforeach()
  install(FILES ${ARGN} DESTINATION share/${directory})
endfunction()

# A GoogleTest program. RUNS names the programs and modules that it starts or loads; THREADED
# tests also run under ThreadSanitizer.
function(qm_test target)
  cmake_parse_arguments(TEST "THREADED" "" "SOURCES;LINKS;RUNS" ${ARGN})
  add_executable(${target} ${TEST_SOURCES})
  target_link_libraries(${target} PRIVATE ${TEST_LINKS} GTest::gmock GTest::gtest_main)
  if(TEST_RUNS)
    add_dependencies(${target} ${TEST_RUNS})
  endif()
  set(label plain)
  if(TEST_THREADED)
    set(label threaded)
    add_dependencies(threaded_tests ${target})
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       TEST_PREFIX ${target}. PROPERTIES TIMEOUT 180 LABELS ${label})
endfunction()

# A libFuzzer target, which the tests run briefly from tests/fuzz/corpus/<target>.
function(qm_fuzzer target)
  if(NOT QM_FUZZERS)
    return()
  endif()
  cmake_parse_arguments(FUZZ "" "" "SOURCES;LINKS;RUNS" ${ARGN})
  add_executable(${target} ${FUZZ_SOURCES})
  target_link_libraries(${target} PRIVATE ${FUZZ_LINKS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  if(FUZZ_RUNS)
    add_dependencies(${target} ${FUZZ_RUNS})
  endif()
  set(found ${CMAKE_CURRENT_BINARY_DIR}/found/${target})
  file(MAKE_DIRECTORY ${found})
  add_test(NAME ${target} COMMAND ${target} -max_total_time=10 -seed=1 ${found}
                                  ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${target})
  set_tests_properties(${target} PROPERTIES TIMEOUT 180 LABELS fuzz)
endfunction()
