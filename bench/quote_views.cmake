if(TARGET quotekit_views)
  tavi_benchmark(NAME quote_views_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/quote_views_bench.cpp DEPS quotekit_views)
endif()
