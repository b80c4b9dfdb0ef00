# Handling of one incoming SIP datagram, beside the bare libosip2 parse of the same bytes.
vq_add_bench(NAME sip_datagram_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/sip_datagram_bench.cpp LIBS vq_sip)
