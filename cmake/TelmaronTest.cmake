# tm_add_test(NAME <name> [BLOCK <first> [<last>]] SOURCES <files...> LIBS <targets...>
#             [ENV <VAR=value>...] [TIMEOUT <s>])
# Builds one GoogleTest executable (main from tm_testmain: a QApplication on the
# offscreen platform) and registers it with CTest. Every test gets a private HOME,
# the offscreen Qt platform and OpenAL's null driver unless ENV says otherwise.
#
# BLOCK is the test's own loopback block: the addresses 127.0.<first>.x to
# 127.0.<last>.x, so that binaries running side by side (ctest -j) never serve
# the same address. A block two tests share is refused, and so is a literal
# 127.0.N. address in the test's sources outside its block. The test reads its
# block from TM_LOOPBACK_BLOCK ("first-last"); a test without BLOCK serves
# no loopback address ("0-0").
function(tm_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;BLOCK" ${ARGN})
  tm_claim_loopback_block(${T_NAME} "${T_BLOCK}")
  tm_check_loopback_literals(${T_NAME} ${TM_BLOCK_FIRST} ${TM_BLOCK_LAST} ${T_SOURCES})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE tm_testmain ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(home ${CMAKE_BINARY_DIR}/testhome/${T_NAME})
  file(MAKE_DIRECTORY ${home} ${home}/run)
  file(CHMOD ${home}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  # A runtime folder of its own too: the camera lock lives there.
  # Expected seconds from TM_TEST_COSTS ("name=seconds"): the longest start first.
  foreach(entry IN LISTS TM_TEST_COSTS)
    if(entry MATCHES "^${T_NAME}=([0-9]+)$")
      set_tests_properties(${T_NAME} PROPERTIES COST ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "HOME=${home};XDG_RUNTIME_DIR=${home}/run;QT_QPA_PLATFORM=offscreen;ALSOFT_DRIVERS=null;TM_SOURCE_DIR=${CMAKE_SOURCE_DIR};TM_BINARY_DIR=${CMAKE_BINARY_DIR};TM_LOOPBACK_BLOCK=${TM_BLOCK_FIRST}-${TM_BLOCK_LAST};${T_ENV}")
endfunction()

# Records that <owner> serves 127.0.<first..last>.x; sets TM_BLOCK_FIRST and
# TM_BLOCK_LAST in the caller. Tools that serve loopback addresses (benchmarks,
# screenshot makers) claim their blocks too.
function(tm_claim_loopback_block owner block)
  list(LENGTH block n)
  if(n EQUAL 0)
    # Serves no loopback address.
    set(TM_BLOCK_FIRST 0 PARENT_SCOPE)
    set(TM_BLOCK_LAST 0 PARENT_SCOPE)
    return()
  endif()
  if(n GREATER 2)
    message(FATAL_ERROR "${owner}: BLOCK takes <first> [<last>], the third bytes of 127.0.N.x")
  endif()
  list(GET block 0 first)
  list(GET block -1 last)
  if(NOT first MATCHES "^[0-9]+$" OR NOT last MATCHES "^[0-9]+$" OR first GREATER last
     OR first LESS 1 OR last GREATER 254)
    message(FATAL_ERROR "${owner}: BLOCK ${block} is not a range within 1..254")
  endif()
  get_property(claimed GLOBAL PROPERTY TM_LOOPBACK_BLOCKS)
  foreach(entry IN LISTS claimed)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 other)
    list(GET parts 1 ofirst)
    list(GET parts 2 olast)
    if(NOT (last LESS ofirst OR first GREATER olast))
      message(FATAL_ERROR "${owner}: loopback block ${first}-${last} overlaps ${other}'s ${ofirst}-${olast}")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY TM_LOOPBACK_BLOCKS "${owner}:${first}:${last}")
  set(TM_BLOCK_FIRST ${first} PARENT_SCOPE)
  set(TM_BLOCK_LAST ${last} PARENT_SCOPE)
endfunction()

# Fails the configuration when a source names a loopback address outside the
# block (127.0.0.x, the host's own, is always allowed: nothing serves there).
function(tm_check_loopback_literals owner first last)
  foreach(src IN LISTS ARGN)
    get_filename_component(path ${src} ABSOLUTE)
    if(NOT EXISTS ${path})
      continue()
    endif()
    file(STRINGS ${path} lines REGEX "127\\.0\\.[0-9]+\\.")
    foreach(line IN LISTS lines)
      string(REGEX MATCHALL "127\\.0\\.[0-9]+\\." hits "${line}")
      foreach(hit IN LISTS hits)
        string(REGEX REPLACE "127\\.0\\.([0-9]+)\\." "\\1" net "${hit}")
        if(NOT net EQUAL 0 AND (net LESS first OR net GREATER last))
          message(FATAL_ERROR "${owner}: ${src} uses ${hit}x, outside its loopback block ${first}-${last}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
