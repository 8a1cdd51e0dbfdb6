# Common settings for every target of the project.

if(K7M_TESTS)
  find_package(GTest REQUIRED)
endif()
if(K7M_BENCH)
  find_package(benchmark REQUIRED)
endif()
find_package(Threads REQUIRED)

set(K7M_WARNINGS -Wall -Wextra)

if(K7M_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(K7M_FUZZ)
  # Coverage for the fuzz targets in every library they link; undefined behaviour ends a run.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# k7m_target_defaults(<target>): warnings and the repository root as include base.
function(k7m_target_defaults target)
  target_compile_options(${target} PRIVATE ${K7M_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# k7m_add_library(<name> STATIC|SHARED [SOURCES ...] [GLOB]): sources default to the folder's *.cpp.
function(k7m_add_library name kind)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${name} ${kind} ${ARG_SOURCES})
  k7m_target_defaults(${name})
endfunction()

# k7m_add_module(<name> SOURCES ... LIBS ...): a loadable module library in bin/Module that
# exports nothing but newModuleProvider.
function(k7m_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  k7m_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${K7M_MODULE_DIR}
    PREFIX "lib"
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/module.map)
  target_link_options(${name} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/module.map)
  if(NOT K7M_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# Test definitions shared by every test target (and its precompiled header).
set(K7M_TEST_DEFINITIONS
  K7M_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  K7M_BIN_DIR="${K7M_BIN_DIR}"
  K7M_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")

# Test programs are built with -O1: their code is assertions and set-up, and -O2 costs a third
# more compile time for nothing the tests measure (the libraries under test keep their flags).
set(K7M_TEST_OPTIONS ${K7M_WARNINGS} $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1>)

# The tests' standard headers, GoogleTest and, for the GUI tests, the wxWidgets headers, each
# precompiled once and reused by every test target of its kind (k7m_add_test).
set(K7M_TEST_PCH_HEADERS
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <random> <regex> <set> <sstream> <string> <thread>
  <vector>)
set(K7M_GUI_TEST_PCH_HEADERS
  <wx/wx.h> <wx/uiaction.h> <wx/evtloop.h> <wx/eventfilter.h> <wx/aui/aui.h> <wx/grid.h>
  <wx/propgrid/propgrid.h> <wx/ribbon/buttonbar.h> <wx/spinctrl.h> <wx/tglbtn.h> <wx/vlbox.h>
  <wx/filectrl.h> <wx/glcanvas.h>)

# k7m_test_pch_target(<target> <libs> <headers>): an empty program that owns a precompiled header.
function(k7m_test_pch_target target libs headers)
  file(WRITE ${CMAKE_BINARY_DIR}/${target}.cpp "int main() { return 0; }\n")
  add_executable(${target} ${CMAKE_BINARY_DIR}/${target}.cpp)
  target_compile_options(${target} PRIVATE ${K7M_TEST_OPTIONS})
  target_compile_definitions(${target} PRIVATE ${K7M_TEST_DEFINITIONS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${libs} GTest::gtest GTest::gmock)
  target_precompile_headers(${target} PRIVATE ${headers})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/pch)
endfunction()

if(K7M_TESTS)
  k7m_test_pch_target(k7m_test_pch "" "${K7M_TEST_PCH_HEADERS}")
  if(K7M_GUI)
    k7m_test_pch_target(k7m_gui_test_pch k7m_wx "${K7M_TEST_PCH_HEADERS};${K7M_GUI_TEST_PCH_HEADERS}")
  endif()
endif()

# The sanitizer build (K7M_SANITIZE) builds and runs the tests of the code that reads outside
# input: files (INI, parameter, configuration, password, drawing, teach and job files), the DXF,
# PLT and G-code importers, the language tables, and the frames of the card, the laser, the vision
# peers, the camera and the handwheel, and the joining of imported primitives into contours and
# their nesting tree (large imports, stopped anywhere). Every other test runs in the main build
# only.
# A test's time-out: instrumented code runs several times slower (the import tests take minutes
# there on a busy machine).
if(K7M_SANITIZE)
  set(K7M_TEST_TIMEOUT 1200)
else()
  set(K7M_TEST_TIMEOUT 300)
endif()

set(K7M_SANITIZE_TESTS
  test_platform test_platform_meminfo
  test_shared_sysparablock test_shared_paradef test_shared_serialport
  test_core_serialeng test_core_sysparahost test_core_passwordhash test_core_paratables test_core_startup
  test_outside_modules test_paramengine
  drawing_reader_parts drawing_reader_files
  import_dxf_test import_plt_test import_gcode_parser_test import_gcode_import_test import_gcode_corpus_test
  drawing_file_test drawing_teach_program_test test_engine ui_framecore_test
  drawing_import_join_test drawing_contour_order_test
  test_motion_card_codec test_motion_virtual_card test_motion_card_link test_motion_laser_adapters
  test_motion_qorlog test_motion_net_layer test_motion_core_logic
  test_vision_frames test_vision_links test_vision_http test_vision_camera
  test_operation_vision test_operation_frames
  test_knurlpad_core)

# k7m_add_test(<name> SOURCES ... LIBS ... [LABELS ...] [GUI] [WM]): a GoogleTest executable run by
# CTest. GUI runs it under Xvfb; WM (implies GUI) also starts the openbox window manager on that
# display, for tests where frames, placement or focus matter.
function(k7m_add_test name)
  cmake_parse_arguments(ARG "GUI;WM" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(ARG_WM)
    set(ARG_GUI TRUE)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${K7M_TEST_OPTIONS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE ${K7M_TEST_DEFINITIONS})
  if(ARG_GUI)
    # The GUI header needs the toolkit's flags, also in a test that only starts the program.
    target_link_libraries(${name} PRIVATE k7m_wx)
    target_precompile_headers(${name} REUSE_FROM k7m_gui_test_pch)
  else()
    target_precompile_headers(${name} REUSE_FROM k7m_test_pch)
  endif()
  if(K7M_SANITIZE)
    # Outside the sanitizer's set: defined (for the settings that follow it) but neither built nor run.
    if(NOT name IN_LIST K7M_SANITIZE_TESTS)
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
      return()
    endif()
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL FALSE)
  endif()
  if(ARG_WM)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/gui-test-run.sh $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS "gui;${ARG_LABELS}")
  elseif(ARG_GUI)
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS "gui;${ARG_LABELS}")
  else()
    add_test(NAME ${name} COMMAND ${name})
    if(ARG_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${K7M_TEST_TIMEOUT})
endfunction()

# k7m_add_fuzzer(<name> SOURCES ... LIBS ... [SEEDS <folders under tests/data> ...]): a libFuzzer
# target with K7M_FUZZ (clang; `make fuzz` builds them all into build-fuzz/bin). Every other build
# with tests but the sanitizer build links the same harness to a plain main that replays the seeds
# (an empty input, then each file of the folders), run by CTest as <name>_seeds.
if(K7M_FUZZ)
  add_custom_target(k7m_fuzzers)
elseif(K7M_TESTS)
  add_library(k7m_fuzz_replay_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/FuzzReplayMain.cpp)
  target_compile_options(k7m_fuzz_replay_main PRIVATE ${K7M_TEST_OPTIONS})
endif()
function(k7m_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(K7M_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    k7m_target_defaults(${name})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    add_dependencies(k7m_fuzzers ${name})
    return()
  endif()
  # The main build replays the seeds; the sanitizer build leaves the test folders' other
  # targets out of its default build, and with them these.
  if(NOT K7M_TESTS OR K7M_SANITIZE)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${K7M_TEST_OPTIONS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE ${K7M_TEST_DEFINITIONS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} k7m_fuzz_replay_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/fuzz)
  set(seeds)
  foreach(dir ${ARG_SEEDS})
    list(APPEND seeds ${PROJECT_SOURCE_DIR}/tests/data/${dir})
  endforeach()
  add_test(NAME ${name}_seeds COMMAND ${name} ${seeds})
  set_tests_properties(${name}_seeds PROPERTIES TIMEOUT 300 LABELS fuzz)
endfunction()

# k7m_add_bench(<name> SOURCES ... LIBS ...): a Google Benchmark executable in bin/bench.
function(k7m_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  k7m_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# k7m_add_subdirectories(): every child folder that has a CMakeLists.txt.
function(k7m_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()


if(K7M_GUI)
  find_package(wxWidgets REQUIRED COMPONENTS gl aui ribbon propgrid adv core base)
  find_package(OpenGL REQUIRED)
  add_library(k7m_wx INTERFACE)
  target_include_directories(k7m_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(k7m_wx INTERFACE ${wxWidgets_DEFINITIONS})
  target_compile_options(k7m_wx INTERFACE ${wxWidgets_CXX_FLAGS})
  target_link_libraries(k7m_wx INTERFACE ${wxWidgets_LIBRARIES} OpenGL::GL OpenGL::GLU)
endif()

# A test built under ThreadSanitizer from SOURCES (its own, and the sources under test that must
# be instrumented), linked with LIBS. Left out where the compiler cannot build it and in the
# sanitizer and fuzzing builds; skipped (code 77) where the system cannot run it, which a
# one-line probe program tells.
function(k7m_add_tsan_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(K7M_SANITIZE OR K7M_FUZZ)
    return()
  endif()
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=thread)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=thread)
  check_cxx_source_compiles("int main() { return 0; }" K7M_HAVE_TSAN)
  if(NOT K7M_HAVE_TSAN)
    return()
  endif()
  set(probe k7m_tsan_probe)
  if(NOT TARGET ${probe})
    add_executable(${probe} ${PROJECT_SOURCE_DIR}/tests/support/TsanProbe.cpp)
    set(targets ${probe})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  list(APPEND targets ${name})
  foreach(target ${targets})
    k7m_target_defaults(${target})
    target_compile_options(${target} PRIVATE -fsanitize=thread -O1 -g)
    target_link_options(${target} PRIVATE -fsanitize=thread)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  endforeach()
  target_compile_definitions(${name} PRIVATE ${K7M_TEST_DEFINITIONS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND sh -c "\"$1\" || exit 77; exec \"$2\"" tsan $<TARGET_FILE:${probe}>
                                $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
endfunction()
