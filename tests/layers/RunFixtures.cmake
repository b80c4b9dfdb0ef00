# Configures the fixture tree once per case and checks the outcome: the allowed tree passes, each
# forbidden link or cycle fails naming it. cmake -DVQ_TREE=<source> -DWORK=<dir> -P RunFixtures.cmake
# A case is name|link ("from,to"; none for the allowed tree)|what the failure must say.
cmake_minimum_required(VERSION 3.25)
set(cases
  "clean||"
  "platform_to_win|a,w|a \\(platform/a\\) links w \\(win/w\\): platform/ must not depend on win/"
  "platform_sub_to_mac|a_sub,m|a_sub \\(platform/a\\) links m \\(mac/m\\): platform/ must not depend on mac/"
  "proto_to_mac|p,m|p \\(proto/p\\) links m \\(mac/m\\): proto/ must not depend on mac/"
  "proto_to_win_in_genex|p,$<BUILD_INTERFACE:w>|p \\(proto/p\\) links w \\(win/w\\): proto/ must not depend on win/"
  "win_to_mac|w,m|w \\(win/w\\) links m \\(mac/m\\): win/ must not depend on mac/"
  "mac_to_win|m,w|m \\(mac/m\\) links w \\(win/w\\): mac/ must not depend on win/"
  "cycle|b,a_sub|a cycle between folders: platform/[ab] -> platform/[ab] -> platform/[ab] \\(.*b -> a_sub")
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 edge)
  list(GET parts 2 expect)
  string(REPLACE "," ";" edge "${edge}")
  set(dir ${WORK}/${name})
  file(REMOVE_RECURSE ${dir})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${VQ_TREE}/tests/layers/fixture -B ${dir} -G Ninja
    -DVQ_TREE=${VQ_TREE} "-DEXTRA_EDGE=${edge}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  string(REGEX REPLACE "[ \t]*\n[ \t]*" " " said "${err}")
  if(NOT expect)
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${name}: the allowed tree failed to configure:\n${err}")
      math(EXPR failures "${failures} + 1")
    else()
      message(STATUS "${name}: configured")
    endif()
  elseif(rc EQUAL 0)
    message(SEND_ERROR "${name}: the configure passed with the link ${edge}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT said MATCHES "Layer rule broken" OR NOT said MATCHES "${expect}")
    message(SEND_ERROR "${name}: the configure failed without naming the break (${expect}):\n${err}")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "${name}: refused as expected")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layer check case(s) went wrong")
endif()
