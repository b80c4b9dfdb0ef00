# The camera signalling adapter: STUN mapping, registrations, request senders, answer dispatch,
# and the camera object's signalling fields and instance list.
target_sources(mac_session PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/StunMapping.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/TermDeviceRegistry.cpp)
target_link_libraries(mac_session PUBLIC vq_stun)

vq_add_gtest(NAME mac_session_adapter_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/StunMappingTest.cpp
  LIBS mac_session vq_peer_stund LABELS peer)

# The adapter proper drives the SIP event thread, which needs the SIP user agent.
if(TARGET vq_sip)
  target_sources(mac_session PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/src/SipAdapter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/SipAdapterCall.cpp)
  vq_add_gtest(NAME mac_session_sipadapter_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SipAdapterTest.cpp
    LIBS mac_session)
  # Against kamailio (server), sipp (camera) and stund.
  vq_add_gtest(NAME mac_session_sipadapter_peer_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SipAdapterPeerTest.cpp
    LIBS mac_session vq_peer_stund LABELS peer TIMEOUT 120)
endif()
