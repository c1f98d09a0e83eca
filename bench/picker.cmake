if(TARGET friends)
  tavi_benchmark(NAME picker_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/picker_bench.cpp DEPS friends tavi_services tavi_graphics)
endif()
