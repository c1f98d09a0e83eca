tavi_benchmark(NAME session_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/session_bench.cpp DEPS quotekit_session peer_quote)
