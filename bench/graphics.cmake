if(TARGET quotekit_views)
  tavi_benchmark(NAME graphics_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/graphics_bench.cpp DEPS quotekit_views)
endif()
