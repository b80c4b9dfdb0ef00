vq_add_fuzzer(NAME media_packet_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_packet_fuzz.cpp LIBS mac_session)
