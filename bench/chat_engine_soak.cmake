# A soak program, not a benchmark: it has its own main and reports counts as well as rates.
if(TAVI_BENCH)
  add_executable(chat_engine_soak ${CMAKE_CURRENT_SOURCE_DIR}/chat_engine_soak.cpp)
  target_compile_options(chat_engine_soak PRIVATE ${TAVI_WARNINGS} ${TAVI_FLOAT_FLAGS})
  target_link_libraries(chat_engine_soak PRIVATE chat_engine peer_chat)
endif()
