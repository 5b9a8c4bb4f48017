# Builds the instrumented engine in PGO_DIR/build and runs the bench on it; the counters land in PGO_DIR/data.
# Run by the release build as `cmake -D... -P train_profile.cmake`.
string(REPLACE "|" ";" configure_args "${CONFIGURE_ARGS}")
# The nested build runs its own jobs, apart from the calling make's job server.
unset(ENV{MAKEFLAGS})
unset(ENV{MFLAGS})
unset(ENV{MAKELEVEL})

function(run_step log)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_FILE ${PGO_DIR}/${log} ERROR_FILE ${PGO_DIR}/${log}.err)
  if(NOT result EQUAL 0)
    file(READ ${PGO_DIR}/${log}.err errors)
    message(FATAL_ERROR "Profile training step failed (${ARGN}):\n${errors}")
  endif()
endfunction()

run_step(configure.log ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${PGO_DIR}/build -G ${GENERATOR} ${configure_args})
run_step(build.log ${CMAKE_COMMAND} --build ${PGO_DIR}/build --target orlax --parallel ${JOBS})
file(REMOVE_RECURSE ${PGO_DIR}/data)
run_step(bench.log ${PGO_DIR}/build/orlax bench ${BENCH_DEPTH})
# A shorter bench with the network, so that its code is laid out as hot code too.
run_step(bench-nnue.log ${PGO_DIR}/build/orlax bench 7 nnue)
file(GLOB counters ${PGO_DIR}/data/*.gcda)
list(LENGTH counters count)
if(count EQUAL 0)
  message(FATAL_ERROR "The training bench wrote no profile under ${PGO_DIR}/data")
endif()
message(STATUS "Profile of ${count} objects from `orlax bench ${BENCH_DEPTH}`")
