# Network utilities and the LAN detection probe (MacSDKUtils).
target_sources(mac_session PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/MacSDKUtils.cpp)

vq_add_gtest(NAME mac_lanprobe_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/MacSDKUtilsTest.cpp
  LIBS mac_session)
vq_add_gtest(NAME mac_lanprobe_lab_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/MacSDKUtilsLabTest.cpp
  LIBS mac_session vq_netlab LABELS netns TIMEOUT 120)
