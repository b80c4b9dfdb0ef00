# RTP media transport and the media receiver.
target_sources(mac_session PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/RtpWire.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/RtpOp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/StreamSecurity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/VideoFramePool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/VideoRtpAssembler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/SyncFrameBuilder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/TransmissionOp.cpp)
target_link_libraries(mac_session PUBLIC vq_crypto)

vq_add_gtest(NAME mac_session_media_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/RtpWireTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/VideoRtpAssemblerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/TransmissionOpTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/SyncFrameBuilderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/RtpOpTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/VideoFramePoolTest.cpp
  LIBS mac_session)

vq_add_gtest(NAME mac_session_media_peer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/MediaPeerTest.cpp
  LIBS mac_session vq_mediasender LABELS peer)
