# Network interfaces: configuration list, flags, link-level addresses, the LAN interface setting.
target_sources(vq_foundation PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/NetInterfaces.cpp)

vq_add_gtest(NAME foundation_netif_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/NetInterfacesTest.cpp
  LIBS vq_foundation)
vq_add_gtest(NAME foundation_netif_lab_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/NetInterfacesLabTest.cpp
  LIBS vq_foundation vq_netlab LABELS netns TIMEOUT 120)
