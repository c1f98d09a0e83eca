if(TARGET discover)
  tavi_benchmark(NAME discover_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/discover_bench.cpp DEPS discover peer_api peer_quote tavi_graphics)
endif()
