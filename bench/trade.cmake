if(TARGET trade)
  tavi_benchmark(NAME trade_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/trade_bench.cpp DEPS trade peer_api peer_quote tavi_graphics)
endif()
