# WsAgent's answer reading and copy rules over arbitrary answer bytes.
vq_add_fuzzer(NAME wsagent_answer_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/wsagent_answer_fuzz.cpp LIBS WsAgent_objects)
