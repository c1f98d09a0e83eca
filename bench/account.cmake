tavi_benchmark(NAME account_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/account_bench.cpp
               DEPS tavi_account peer_api tavi_graphics)
