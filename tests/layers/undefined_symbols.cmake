# Fails when LIBRARY (namespace OWN) calls into any namespace named in LAYERS: the symbols it
# leaves for the linker to find, as nm lists them, name none of them.
execute_process(COMMAND "${NM}" --demangle --undefined-only "${LIBRARY}"
  OUTPUT_VARIABLE symbols ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()
string(REPLACE ";" "|" layers "${LAYERS}")
string(REGEX MATCHALL "[^\n]*(^|[^A-Za-z0-9_])(${layers})::[^\n]*" found "${symbols}")
if(found)
  list(JOIN found "\n" found)
  message(FATAL_ERROR "${LIBRARY} needs symbols of ${LAYERS}:\n${found}")
endif()
# Its own calls from one file to another must show, or nm saw nothing.
if(NOT symbols MATCHES "${OWN}::")
  message(FATAL_ERROR "no call into ${OWN} seen in ${LIBRARY}: nm listed\n${symbols}")
endif()
