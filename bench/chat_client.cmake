tavi_benchmark(NAME chat_client_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/chat_client_bench.cpp DEPS chat_client peer_chat chat_engine)
