# Runs a libFuzzer executable for a bounded number of inputs over a fresh copy of its seed
# corpus. Called as: cmake -DFUZZER=exe -DCORPUS=dir -DWORK=dir -DRUNS=n -P run_fuzzer.cmake
foreach(var FUZZER CORPUS WORK RUNS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_fuzzer.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
file(GLOB seeds ${CORPUS}/*)
file(COPY ${seeds} DESTINATION ${WORK}/corpus)

execute_process(COMMAND ${FUZZER} -runs=${RUNS} -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(GLOB artifacts ${WORK}/artifacts/*)
  message(FATAL_ERROR "${FUZZER} failed (${result}); inputs that made it fail: ${artifacts}")
endif()
