# cmake -DBUILD_DIR=... -DTARGET=... -DEXPECT="a;b" -P ExpectBuildRefused.cmake
# Passes when building TARGET fails and its output names every EXPECT text.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "${TARGET} built, but it includes widget headers")
endif()
foreach(text IN LISTS EXPECT)
  string(FIND "${out}${err}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${TARGET} failed without \"${text}\":\n${out}${err}")
  endif()
endforeach()
message(STATUS "${TARGET} refused as expected")
