if(TARGET tavi_market)
  tavi_benchmark(NAME market_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/market_bench.cpp DEPS tavi_market tavi_graphics)
endif()
