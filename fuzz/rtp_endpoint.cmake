# The RTP endpoint's receive operations and codec detection over loopback.
vq_add_fuzzer(NAME rtp_endpoint_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/rtp_endpoint_fuzz.cpp LIBS mac_session)
