tavi_benchmark(NAME chat_engine_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/chat_engine_bench.cpp DEPS chat_engine peer_chat)
