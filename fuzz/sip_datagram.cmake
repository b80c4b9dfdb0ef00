# What the SIP user agent does with one incoming datagram.
vq_add_fuzzer(NAME sip_datagram_fuzz SOURCES ${CMAKE_SOURCE_DIR}/fuzz/sip_datagram_fuzz.cpp LIBS vq_sip)
