# tm_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value>...] [TIMEOUT <s>])
# Builds one GoogleTest executable (main from tm_testmain: a QApplication on the
# offscreen platform) and registers it with CTest. Every test gets a private HOME,
# the offscreen Qt platform and OpenAL's null driver unless ENV says otherwise.
function(tm_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE tm_testmain ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(home ${CMAKE_BINARY_DIR}/testhome/${T_NAME})
  file(MAKE_DIRECTORY ${home})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "HOME=${home};QT_QPA_PLATFORM=offscreen;ALSOFT_DRIVERS=null;TM_SOURCE_DIR=${CMAKE_SOURCE_DIR};TM_BINARY_DIR=${CMAKE_BINARY_DIR};${T_ENV}")
endfunction()
