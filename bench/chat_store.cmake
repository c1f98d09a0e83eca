tavi_benchmark(NAME chat_store_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/chat_store_bench.cpp DEPS chat_engine)
