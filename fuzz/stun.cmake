vq_add_fuzzer(NAME stun_message_fuzz SOURCES ${CMAKE_SOURCE_DIR}/platform/stun/fuzz/StunMessageFuzz.cpp LIBS vq_stun)
