# sipp's MESSAGE scenario against the SIP stack over a real socket, beside sipp against sipp.
vq_add_bench(NAME sip_sipp_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/sip_sipp_bench.cpp LIBS vq_sip)
if(TARGET sip_sipp_bench)
  target_include_directories(sip_sipp_bench PRIVATE ${CMAKE_SOURCE_DIR}/platform/sip/tests)
  target_compile_definitions(sip_sipp_bench PRIVATE VQ_SIPP_SCENARIOS="${CMAKE_SOURCE_DIR}/tests/peers/sipp")
  # The smoke run only checks that the program works: a short, light load.
  set_tests_properties(sip_sipp_bench_smoke PROPERTIES LABELS "bench;peer;sipp"
    ENVIRONMENT "VQ_SIPP_BENCH_RATE=200;VQ_SIPP_BENCH_SECONDS=2;VQ_SIPP_BENCH_FLOOD_RATE=100")
endif()
