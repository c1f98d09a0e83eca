tavi_benchmark(NAME chatkit_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/chatkit_bench.cpp DEPS chat_app tavi_chatkit peer_chat peer_http chat_engine tavi_graphics)
