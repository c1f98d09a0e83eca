if(TARGET friends)
  tavi_benchmark(NAME friends_bench SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/friends_bench.cpp DEPS friends peer_api tavi_graphics)
endif()
