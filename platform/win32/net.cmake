# The network part of W32Compat: WinSock over BSD sockets, IP Helper over netlink.
target_sources(W32Compat PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/WinSock.cpp ${CMAKE_CURRENT_LIST_DIR}/src/IpHelper.cpp)

vq_add_gtest(NAME w32net_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/WinSockTest.cpp LIBS W32Compat)
vq_add_gtest(NAME w32net_lab_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/NetLabTest.cpp
  LIBS W32Compat vq_netlab LABELS netns TIMEOUT 120)
