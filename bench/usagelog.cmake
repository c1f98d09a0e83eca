tavi_benchmark(NAME usagelog_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/usagelog_bench.cpp DEPS usagelog peer_log)
