# The URL loader's head-line reader, the STUN server text of the cloud's answer and the LAN
# detection probe's answer check.
vq_add_fuzzer(NAME url_head_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_head_fuzz.cpp LIBS vq_urlload)
vq_add_fuzzer(NAME stun_server_text_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/stun_server_text_fuzz.cpp LIBS vq_stun)
vq_add_fuzzer(NAME lan_probe_answer_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/lan_probe_answer_fuzz.cpp LIBS mac_session)
# Both firmware header checks over arbitrary files.
vq_add_fuzzer(NAME fw_image_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/fw_image_fuzz.cpp LIBS mac_fwimage)
