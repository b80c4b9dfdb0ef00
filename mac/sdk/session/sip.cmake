# SIP records, the SIP dialect and (once the user agent is in) the SIP event thread.
pkg_check_modules(VQ_SESSION_OSIP REQUIRED IMPORTED_TARGET libosip2)
target_sources(mac_session PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/Dict.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/SipMsg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/SipDialect.cpp)
target_link_libraries(mac_session PUBLIC PkgConfig::VQ_SESSION_OSIP)

vq_add_gtest(NAME mac_session_sipmsg_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SipMsgTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/SipDialectTest.cpp
  LIBS mac_session)

# The event thread needs the SIP user agent.
if(TARGET vq_sip)
  target_sources(mac_session PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/src/SipOperation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/SipOperationEvents.cpp)
  target_link_libraries(mac_session PUBLIC vq_sip)
  vq_add_gtest(NAME mac_session_sipevents_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SipOperationEventsTest.cpp LIBS mac_session)
  vq_add_gtest(NAME mac_session_sipop_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SipOperationTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/SipGoldenTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/SippPeer.cpp
    LIBS mac_session LABELS peer TIMEOUT 240)
endif()

if(TARGET vq_sip AND EXISTS ${CMAKE_SOURCE_DIR}/platform/sip/tests/SipTestUtil.h)
  vq_add_gtest(NAME mac_session_sip_kamailio_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SipKamailioTest.cpp
    LIBS mac_session LABELS peer TIMEOUT 400)
  # kamailio is started with the user agent's own test peer helper.
  target_include_directories(mac_session_sip_kamailio_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/sip/tests)
endif()
