tavi_benchmark(NAME quote_data_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/quote_data_bench.cpp DEPS quote peer_quote)
