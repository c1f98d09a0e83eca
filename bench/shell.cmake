tavi_benchmark(NAME shell_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/shell_bench.cpp
               DEPS tavi_shell peer_api peer_quote peer_log tavi_graphics)
