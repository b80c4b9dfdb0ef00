# Helpers shared by every directory of the tree.
#
# How a directory joins the build
# - Add it to VQ_CODE_DIRS in the top CMakeLists.txt, after every directory whose targets it links
#   (a listed directory that does not exist is an error). Packages are found once, in
#   cmake/Deps.cmake: add a new one there and to scripts/packages.d/, never in a directory.
# - Its CMakeLists.txt defines its libraries by name with explicit sources (no globs, no fragment
#   files, no if(TARGET) guards): add_library(Name ... src/A.cpp src/B.cpp), the public headers in
#   its own include folder (target_include_directories(Name PUBLIC include)), and links to exactly
#   what it uses. A folder that builds several libraries gives each one include/<part>/.
# - Tests beside the code in tests/, registered with vq_add_gtest below; fuzz targets are listed in
#   fuzz/CMakeLists.txt, benchmarks in bench/CMakeLists.txt.
# - Shared test code (loopback sockets, free ports, temporary folders, child processes, the sipp,
#   kamailio and stund runners) is vq_test_support in tests/support; every test binary links it.
#
# Test labels: one kind (unit; peer: talks to an outside program; integration: runs in the network
# lab or across libraries; bench) and one label per thing the test needs from the machine, so that
# `ctest -L kamailio` or `ctest -LE 'root|ffmpeg'` runs what a machine can serve. netns implies root.
set(VQ_TEST_KINDS unit peer integration bench soak)
set(VQ_TEST_NEEDS sipp kamailio stund stun-client ffmpeg tshark openssl python lighttpd nft gsoap
  dbus keyring qt xvfb root netns)

# A test binary exits with this code when it skipped tests and failed none; CTest shows it as
# skipped, never as passed.
set(VQ_TEST_SKIP_CODE 77)

include(GoogleTest)

# vq_test_labels(<out-var> <label>...): the labels checked against the known ones, with the kind
# added when none is given (netns: integration, any other need: peer, else unit) and root with netns.
function(vq_test_labels out)
  set(labels ${ARGN})
  set(kind "")
  foreach(l IN LISTS labels)
    if(l IN_LIST VQ_TEST_KINDS)
      set(kind ${l})
    elseif(NOT l IN_LIST VQ_TEST_NEEDS)
      message(FATAL_ERROR "unknown test label '${l}' (kinds: ${VQ_TEST_KINDS}; needs: ${VQ_TEST_NEEDS}; "
        "a new need goes into VQ_TEST_NEEDS in cmake/Project.cmake)")
    endif()
  endforeach()
  if("netns" IN_LIST labels AND NOT "root" IN_LIST labels)
    list(APPEND labels root)
  endif()
  if(NOT kind)
    if("netns" IN_LIST labels)
      list(PREPEND labels integration)
    elseif(labels)
      list(PREPEND labels peer)
    else()
      set(labels unit)
    endif()
  endif()
  set(${out} "${labels}" PARENT_SCOPE)
endfunction()

# vq_test_properties(NAME test [LABELS ...] [TIMEOUT s] [ENVIRONMENT VAR=value ...])
# What every registered test carries: its labels, a time-out, the skip code, and the suite fixture
# whose clean-up (tests/support: leftover_processes) runs after every other test.
function(vq_test_properties)
  cmake_parse_arguments(P "" "NAME;TIMEOUT" "LABELS;ENVIRONMENT" ${ARGN})
  vq_test_labels(labels ${P_LABELS})
  if(NOT P_TIMEOUT)
    set(P_TIMEOUT 300)
  endif()
  # Tests find their data through vq::test::sourcePath (a compile definition); the variables are
  # for scripts and for tests that read them still.
  set(env VQ_SOURCE_DIR=${CMAKE_SOURCE_DIR} VQ_BINARY_DIR=${CMAKE_BINARY_DIR} ${P_ENVIRONMENT})
  set_tests_properties(${P_NAME} PROPERTIES LABELS "${labels}" TIMEOUT ${P_TIMEOUT}
    SKIP_RETURN_CODE ${VQ_TEST_SKIP_CODE} FIXTURES_REQUIRED vq_suite ENVIRONMENT "${env}")
endfunction()

# vq_add_gtest(NAME name SOURCES ... LIBS ... [LABELS kind needs...] [TIMEOUT s] [ENVIRONMENT ...])
# One GoogleTest binary, registered with CTest as a single test carrying its labels. It links
# vq_test_support, whose main() reports skipped tests and exits with the skip code.
function(vq_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} vq_test_support)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  vq_test_properties(NAME ${T_NAME} LABELS ${T_LABELS} TIMEOUT ${T_TIMEOUT} ENVIRONMENT ${T_ENVIRONMENT})
endfunction()

# vq_add_test(NAME name COMMAND ... [LABELS ...] [TIMEOUT s] [ENVIRONMENT ...])
# Any other command as a test (a second run of a binary under other settings, a shell test); it
# exits with VQ_TEST_SKIP_CODE when it cannot run here.
function(vq_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  vq_test_properties(NAME ${T_NAME} LABELS ${T_LABELS} TIMEOUT ${T_TIMEOUT} ENVIRONMENT ${T_ENVIRONMENT})
endfunction()

# vq_add_fuzzer(NAME name SOURCES ... LIBS ... [CORPUS dir])
# With FUZZ=ON a libFuzzer binary; otherwise the same entry point under a small driver that
# replays the checked-in corpus (fuzz/corpus/<name>/ unless CORPUS says otherwise), so every crash
# once found stays a test. A replay without a single input fails.
function(vq_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  if(FUZZ)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(NOT F_CORPUS)
      set(F_CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/${F_NAME})
    endif()
    vq_add_test(NAME ${F_NAME}_replay COMMAND ${F_NAME} ${F_CORPUS} LABELS unit TIMEOUT 120)
  endif()
endfunction()

# vq_add_bench(NAME name SOURCES ... LIBS ...)
# Built only with BENCH=ON; a short smoke run is registered so a broken benchmark shows in CTest.
function(vq_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT BENCH)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  vq_add_test(NAME ${B_NAME}_smoke COMMAND ${B_NAME} --benchmark_min_time=0.001 LABELS bench TIMEOUT 300)
endfunction()
