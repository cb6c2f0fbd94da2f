# Fails when PROGRAM holds any symbol of a namespace named in LAYERS: the
# program was linked with code it must not carry. Its own namespace OWN must
# show, or nm saw nothing.
execute_process(COMMAND "${NM}" --demangle "${PROGRAM}"
  OUTPUT_VARIABLE symbols ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${PROGRAM}: ${errors}")
endif()
string(REPLACE ";" "|" layers "${LAYERS}")
string(REGEX MATCHALL "[^\n]* (${layers})::[^\n]*" found "${symbols}")
if(found)
  list(LENGTH found count)
  list(SUBLIST found 0 10 first)
  list(JOIN first "\n" first)
  message(FATAL_ERROR "${PROGRAM} holds ${count} symbols of ${LAYERS}, such as:\n${first}")
endif()
if(NOT symbols MATCHES " ${OWN}::")
  message(FATAL_ERROR "no symbol of ${OWN} seen in ${PROGRAM}: nm listed\n${symbols}")
endif()
