if(TARGET tavi_match)
  tavi_benchmark(NAME match_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/match_bench.cpp DEPS tavi_match tavi_graphics)
endif()
