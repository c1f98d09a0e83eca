tavi_benchmark(NAME api_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/api_bench.cpp DEPS tavi_api peer_api)
