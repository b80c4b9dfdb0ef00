# The camera signalling adapter: STUN mapping, registrations, request senders, answer dispatch.
target_sources(mac_session PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/StunMapping.cpp)
target_link_libraries(mac_session PUBLIC vq_stun)

vq_add_gtest(NAME mac_session_adapter_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/StunMappingTest.cpp
  LIBS mac_session vq_peer_stund LABELS peer)
