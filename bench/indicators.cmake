tavi_benchmark(NAME indicators_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/indicators_bench.cpp DEPS quotekit_indicators)
