# The SIP event thread's handlers on synthetic stack events.
vq_add_fuzzer(NAME sip_event_handlers_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/sip_event_handlers_fuzz.cpp LIBS mac_session)
