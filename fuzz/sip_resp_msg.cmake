# SipRespMsg accessors over arbitrary SIP and SDP text.
vq_add_fuzzer(NAME sip_resp_msg_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/sip_resp_msg_fuzz.cpp LIBS mac_session)
