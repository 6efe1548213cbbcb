# One short run of a harness: a fresh working corpus (new inputs land there,
# never in the seeds), the seeds read after it, a fixed random seed.
# cmake -DHARNESS=... -DSEEDS=... -DWORK=... -DRUNS=... -DSECONDS=... -P smoke.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB seeds ${SEEDS}/*)
list(LENGTH seeds seed_count)
if(seed_count EQUAL 0)
  message(FATAL_ERROR "No seeds in ${SEEDS}")
endif()
execute_process(
  COMMAND ${HARNESS} -seed=1 -runs=${RUNS} -max_total_time=${SECONDS} -rss_limit_mb=2048 -timeout=10
          -print_final_stats=1 -artifact_prefix=${WORK}/ ${WORK} ${SEEDS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${HARNESS} failed (${result}); the input that failed is in ${WORK}/")
endif()
