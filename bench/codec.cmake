tavi_benchmark(NAME codec_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/codec_bench.cpp DEPS quotekit_codec)
