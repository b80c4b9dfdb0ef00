# The challenge parser of the digest shared by the URL loader and the SIP user agent.
vq_add_fuzzer(NAME http_challenge_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_challenge_fuzz.cpp LIBS vq_digest)
