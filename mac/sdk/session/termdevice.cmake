# The camera object (TermDevice).
target_sources(mac_session PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/TermDevice.cpp)
