tavi_benchmark(NAME chat_screens_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/chat_screens_bench.cpp
               DEPS chat_screens tavi_chatkit peer_chat chat_engine tavi_graphics)
