tavi_benchmark(NAME input_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/input_bench.cpp
               DEPS tavi_shell peer_api peer_quote peer_log peer_chat tavi_graphics GTest::gtest)
