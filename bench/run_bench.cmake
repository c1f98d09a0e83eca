# The tour of the whole client through its real launch against the local servers (bench/run_bench.sh
# runs it through scripts/run): a program of its own, not a Google Benchmark one.
if(TARGET tavi_shell)
  add_executable(run_bench ${CMAKE_CURRENT_SOURCE_DIR}/run_bench.cpp)
  target_compile_options(run_bench PRIVATE ${TAVI_WARNINGS} ${TAVI_FLOAT_FLAGS})
  target_link_libraries(run_bench PRIVATE tavi_shell)
endif()
