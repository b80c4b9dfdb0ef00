# Power requests of W32Compat: kept per thread and reported back, with no effect on the machine.
target_sources(W32Compat PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/Power.cpp)
