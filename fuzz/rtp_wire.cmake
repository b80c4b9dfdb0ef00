vq_add_fuzzer(NAME rtp_wire_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/rtp_wire_fuzz.cpp LIBS mac_rtpwire)
