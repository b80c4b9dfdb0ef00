# The LAN configuration reply readers.
if(TARGET mac_lanconfig)
  vq_add_fuzzer(NAME lan_reply_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/lan_reply_fuzz.cpp LIBS mac_lanconfig)
endif()
