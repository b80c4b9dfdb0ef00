# The cloud account protocol: SoapOperation (requests over the URL loader) and SoapParser (libxml2).
pkg_check_modules(VQ_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_sources(mac_session PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/SoapOperation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/SoapParser.cpp)
target_link_libraries(mac_session PUBLIC vq_urlload PRIVATE vq_crypto PkgConfig::VQ_LIBXML2)

vq_add_gtest(NAME mac_session_soap_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SoapParserTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/SoapOperationTest.cpp
  LIBS mac_session LABELS unit)
vq_add_gtest(NAME mac_session_soap_peer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SoapOperationPeerTest.cpp
  LIBS mac_session cloudsvc_harness LABELS peer)
