if(TARGET stock)
  tavi_benchmark(NAME stock_detail_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/stock_detail_bench.cpp DEPS stock tavi_graphics)
endif()
