tavi_benchmark(NAME chat_services_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/chat_services_bench.cpp DEPS chat_client peer_chat)
