# The synchronous video readers' frame assembly over arbitrary packets.
vq_add_fuzzer(NAME sync_video_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/sync_video_fuzz.cpp LIBS mac_session)
