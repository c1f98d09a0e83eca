# The engine that runs the scripts of web pages (platform/ui's page view, the chat client's public pages):
# one static library built from the amalgamated source that duktape-dev installs, configured here rather
# than as the distribution's shared library is:
#  - an interrupt counter with an execution time check (the regular expression matcher asks too), so a
#    script that never ends is stopped instead of holding the main thread for good;
#  - errors unwind as C++ exceptions, so the host functions' own objects (strings, optionals) are destroyed
#    when the engine throws through them instead of being skipped by a longjmp.
# Users include it as "duktape/duktape.h"; the headers beside it carry this configuration, and nothing else
# may include the distribution's own duktape.h.
set(TAVI_SCRIPT_ENGINE_SOURCE_DIR "/usr/share/duktape" CACHE PATH "Folder of the amalgamated duktape.c")

set(_engine_dir ${CMAKE_BINARY_DIR}/script_engine/duktape)
set(_engine_files duktape.c duktape.h duk_config.h)
foreach(file ${_engine_files})
  if(NOT EXISTS ${TAVI_SCRIPT_ENGINE_SOURCE_DIR}/${file})
    message(FATAL_ERROR "${TAVI_SCRIPT_ENGINE_SOURCE_DIR}/${file} is missing: install duktape-dev (scripts/setup)")
  endif()
endforeach()
configure_file(${TAVI_SCRIPT_ENGINE_SOURCE_DIR}/duktape.h ${_engine_dir}/duktape.h COPYONLY)

# Written through a copy, so that a configure that changes nothing leaves the file (and the build) alone.
function(_tavi_engine_write name content)
  file(WRITE ${_engine_dir}/${name}.new "${content}")
  configure_file(${_engine_dir}/${name}.new ${_engine_dir}/${name} COPYONLY)
endfunction()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${TAVI_SCRIPT_ENGINE_SOURCE_DIR}/duktape.c ${TAVI_SCRIPT_ENGINE_SOURCE_DIR}/duk_config.h)

# The interrupt comes between instructions only, so work inside one built-in never sees it: a regular
# expression that backtracks without end runs to its step limit (about ten seconds here), and a
# built-in walking an array-like of length 2^32 or searching a long text for a long one runs for
# minutes. Those loops ask for the time as well (each step below counts; every 2^20 steps ask), and
# once the time is up they throw as the interpreter does, which then stops at its next instruction.
file(READ ${TAVI_SCRIPT_ENGINE_SOURCE_DIR}/duktape.c _source)
function(_tavi_engine_patch anchor replacement)
  string(FIND "${_source}" "${anchor}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "${TAVI_SCRIPT_ENGINE_SOURCE_DIR}/duktape.c: not found: ${anchor}")
  endif()
  string(REPLACE "${anchor}" "${replacement}" _patched "${_source}")
  set(_source "${_patched}" PARENT_SCOPE)
endfunction()
set(_steps_function [=[
DUK_LOCAL void duk__tavi_native_steps(duk_hthread *thr, duk_size_t steps) {
	static thread_local duk_size_t count = 0;
	count += steps;
	if (count < ((duk_size_t) 1 << 20)) {
		return;
	}
	count = 0;
	if (DUK_USE_EXEC_TIMEOUT_CHECK(thr->heap->heap_udata)) {
		thr->interrupt_init = 0;
		thr->interrupt_counter = 0;
		DUK_ERROR_RANGE(thr, "execution timeout");
	}
}

]=])
set(_search "DUK_LOCAL duk_int_t\nduk__str_search_shared(duk_hthread *thr,")
_tavi_engine_patch("${_search}" "${_steps_function}${_search}")
# Text searches: a step per byte compared.
set(_compare "duk_memcmp((const void *) p, (const void *) q_start, (size_t) q_blen) == 0")
_tavi_engine_patch("${_compare}"
  "(duk__tavi_native_steps(thr, (duk_size_t) q_blen), ${_compare})")
# Property reads, writes, tests and deletes, as every built-in over an array-like makes them: 16 steps.
foreach(_entry
    "duk_hobject_getprop(duk_hthread *thr, duk_tval *tv_obj, duk_tval *tv_key) {\n"
    "duk_hobject_putprop(duk_hthread *thr, duk_tval *tv_obj, duk_tval *tv_key, duk_tval *tv_val, duk_bool_t throw_flag) {\n"
    "duk_hobject_hasprop(duk_hthread *thr, duk_tval *tv_obj, duk_tval *tv_key) {\n"
    "duk_hobject_delprop(duk_hthread *thr, duk_tval *tv_obj, duk_tval *tv_key, duk_bool_t throw_flag) {\n")
  _tavi_engine_patch("${_entry}" "${_entry}\tduk__tavi_native_steps(thr, 16);\n")
endforeach()
# The regular expression matcher: a step per step.
set(_step "\t\tre_ctx->steps_count++;\n")
_tavi_engine_patch("${_step}" "${_step}\t\tduk__tavi_native_steps(re_ctx->thr, 1);\n")
_tavi_engine_write(duktape.c "${_source}")

# The configuration header marks where a build's own choices go; they are written there.
file(READ ${TAVI_SCRIPT_ENGINE_SOURCE_DIR}/duk_config.h _config)
set(_marker "/* __OVERRIDE_DEFINES__ */")
string(FIND "${_config}" "${_marker}" _at)
if(_at EQUAL -1)
  message(FATAL_ERROR "${TAVI_SCRIPT_ENGINE_SOURCE_DIR}/duk_config.h has no ${_marker}")
endif()
set(_overrides [=[
/* Scripts are stopped when their time is up. The engine asks on each interrupt; the heap's user data
 * starts with the function that answers (tavi::ScriptHeap), which must keep saying yes until the
 * call that ran the script has returned. */
typedef duk_bool_t (*tavi_script_time_check)(void *udata);
#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) \
	((udata) != NULL && (*(tavi_script_time_check const *) (udata))(udata))
/* Errors unwind as C++ exceptions (the library is compiled as C++). */
#define DUK_USE_CPP_EXCEPTIONS
]=])
string(REPLACE "${_marker}" "${_marker}\n${_overrides}" _config "${_config}")
_tavi_engine_write(duk_config.h "${_config}")

set_source_files_properties(${_engine_dir}/duktape.c PROPERTIES LANGUAGE CXX)
add_library(tavi_script_engine STATIC ${_engine_dir}/duktape.c)
target_include_directories(tavi_script_engine PUBLIC ${CMAKE_BINARY_DIR}/script_engine)
# Third-party code: its warnings are not ours to mend.
target_compile_options(tavi_script_engine PRIVATE -w)
target_link_libraries(tavi_script_engine PUBLIC m)
