# Build speed on small machines.
#
# Most of the compile time of a file here is Qt's and GoogleTest's headers, so
# they are precompiled once for the whole tree: tm_pch for the libraries and
# executables, tm_pch_test (the same plus GoogleTest) for the tests,
# and every other target reuses one of them. -Winvalid-pch (with -Werror in CI)
# fails a build in which a target's flags stop matching the shared header,
# instead of silently parsing the headers again.
#
# Links use mold when it is installed (scripts/install-deps.sh installs it).
#
# RelWithDebInfo keeps line tables only (-g1): enough for backtraces and
# sanitizer reports, and it takes a third off compiling the tests. A Debug
# build has full debugging information.
#
# Test code is compiled with -O1: it runs the libraries' optimised code, and
# optimising GoogleTest's macros at -O2 takes twice as long for nothing.
#
# Only the libraries that declare Q_OBJECT classes run moc (AUTOMOC is set per
# target): for every other target it would only add steps.

string(REPLACE "-g " "-g1 " CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO} ")
string(STRIP "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}" CMAKE_CXX_FLAGS_RELWITHDEBINFO)

set(TM_TEST_OPTIMIZE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)

option(TELMARON_PCH "Precompile Qt's and GoogleTest's headers once for all targets" ON)
option(TELMARON_UNITY "Compile the libraries' files in batches (unity build)" ON)
option(TELMARON_FAST_LINK "Link with mold when it is installed" ON)
option(TELMARON_HARDENING "Compile and link with the distribution's hardening flags (dpkg-buildflags)" ON)

# Hardening: the flags Debian builds its packages with (fortify, stack
# protector, format checks, relro and bind-now; PIE is the compiler's
# default), read from dpkg-buildflags with every hardening feature on. Only
# the hardening part is taken: optimisation and debugging information stay as
# the build type says. Off for the sanitizer build (fortified functions hide
# what AddressSanitizer checks) and for unoptimised builds (fortify needs -O1).
find_program(TM_DPKG_BUILDFLAGS dpkg-buildflags)
if(TELMARON_HARDENING AND TM_DPKG_BUILDFLAGS AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize"
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${TM_DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE tm_flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(tm_flags UNIX_COMMAND "${tm_flags}")
    list(FILTER tm_flags EXCLUDE REGEX "^(-g|-O[0-9s]?|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
    set(TM_HARDENING_${kind} ${tm_flags})
  endforeach()
  add_compile_options(${TM_HARDENING_CPPFLAGS} ${TM_HARDENING_CXXFLAGS})
  add_link_options(${TM_HARDENING_LDFLAGS})
  message(STATUS "Hardening: ${TM_HARDENING_CPPFLAGS} ${TM_HARDENING_CXXFLAGS} ${TM_HARDENING_LDFLAGS}")
endif()

if(TELMARON_FAST_LINK)
  find_program(TM_MOLD mold)
  if(TM_MOLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12.1)
    add_link_options(-fuse-ld=mold)
  elseif(TM_MOLD AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_link_options(-fuse-ld=mold)
  endif()
endif()

set(TM_PCH_CORE_HEADERS
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <functional> <map> <memory> <mutex>
  <optional> <thread> <utility> <vector>
  <QtCore/QByteArray> <QtCore/QCoreApplication> <QtCore/QDateTime> <QtCore/QDir> <QtCore/QElapsedTimer>
  <QtCore/QEventLoop> <QtCore/QFile> <QtCore/QHash> <QtCore/QList> <QtCore/QMap> <QtCore/QMutex>
  <QtCore/QObject> <QtCore/QPointer> <QtCore/QProcess> <QtCore/QString> <QtCore/QStringList>
  <QtCore/QThread> <QtCore/QTimer> <QtCore/QUrl> <QtCore/QVariant> <QtCore/QVariantMap>
  <QtGui/QColor> <QtGui/QImage> <QtGui/QPainter> <QtGui/QPixmap>
  <QtNetwork/QHostAddress> <QtNetwork/QTcpServer> <QtNetwork/QTcpSocket> <QtNetwork/QUdpSocket>)
set(TM_PCH_HEADERS ${TM_PCH_CORE_HEADERS}
  <QtWidgets/QApplication> <QtWidgets/QLabel> <QtWidgets/QLineEdit> <QtWidgets/QPushButton>
  <QtWidgets/QScrollArea> <QtWidgets/QWidget>)

# Libraries without widgets (tm_without_widgets below) get a header set of
# their own without Qt Widgets, and a folder searched before Qt's in which
# every Qt Widgets header name ("QWidget", "QtWidgets/QWidget", "qwidget.h")
# is a header that stops the build: a widget included there fails to compile
# whatever else the target links.
get_target_property(tm_qt_widgets_dirs Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
set(TM_NO_WIDGETS_DIR ${CMAKE_BINARY_DIR}/no-widgets)
foreach(dir IN LISTS tm_qt_widgets_dirs)
  if(dir MATCHES "/QtWidgets$" AND IS_DIRECTORY "${dir}")
    file(GLOB tm_widget_headers RELATIVE ${dir} ${dir}/*)
    foreach(module Core Gui Network)
      get_target_property(other_dirs Qt6::${module} INTERFACE_INCLUDE_DIRECTORIES)
      list(FILTER other_dirs INCLUDE REGEX "/Qt${module}$")
      list(APPEND tm_other_dirs ${other_dirs})
    endforeach()
    foreach(name IN LISTS tm_widget_headers)
      if(IS_DIRECTORY "${dir}/${name}")
        continue()
      endif()
      set(text "#error \"Qt Widgets (${name}) in a library without widgets: put the widget in a window/ file\"\n")
      file(CONFIGURE OUTPUT ${TM_NO_WIDGETS_DIR}/QtWidgets/${name} CONTENT "${text}")
      # A bare name only where no other Qt module has one like it.
      set(shared OFF)
      foreach(other IN LISTS tm_other_dirs)
        if(EXISTS "${other}/${name}")
          set(shared ON)
        endif()
      endforeach()
      if(NOT shared)
        file(CONFIGURE OUTPUT ${TM_NO_WIDGETS_DIR}/${name} CONTENT "${text}")
      endif()
    endforeach()
  endif()
endforeach()
if(NOT EXISTS ${TM_NO_WIDGETS_DIR}/QtWidgets/QWidget)
  message(FATAL_ERROR "Qt Widgets' headers not found in ${tm_qt_widgets_dirs}")
endif()

# Marks libraries that must not use Qt Widgets (see above).
function(tm_without_widgets)
  foreach(t IN LISTS ARGN)
    set_target_properties(${t} PROPERTIES TM_NO_WIDGETS ON)
    target_include_directories(${t} BEFORE PRIVATE ${TM_NO_WIDGETS_DIR})
  endforeach()
endfunction()

if(TELMARON_PCH)
  add_compile_options(-Winvalid-pch)
  add_library(tm_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch/pch.cpp)
  target_link_libraries(tm_pch PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
  target_precompile_headers(tm_pch PRIVATE ${TM_PCH_HEADERS})

  add_library(tm_pch_core STATIC ${CMAKE_SOURCE_DIR}/cmake/pch/pch.cpp)
  target_link_libraries(tm_pch_core PUBLIC Qt6::Core Qt6::Gui Qt6::Network)
  target_include_directories(tm_pch_core BEFORE PRIVATE ${TM_NO_WIDGETS_DIR})
  target_precompile_headers(tm_pch_core PRIVATE ${TM_PCH_CORE_HEADERS})

  add_library(tm_pch_test STATIC ${CMAKE_SOURCE_DIR}/cmake/pch/pch.cpp)
  # Not QtTest: it defines QT_TESTCASE_BUILDDIR, which differs per folder, and
  # GCC refuses a precompiled header made with another value of a macro.
  target_link_libraries(tm_pch_test PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network GTest::gtest GTest::gmock)
  target_precompile_headers(tm_pch_test PRIVATE ${TM_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
  set_target_properties(tm_pch tm_pch_core tm_pch_test PROPERTIES AUTOMOC OFF)
  target_compile_options(tm_pch_test PRIVATE ${TM_TEST_OPTIMIZE})
endif()

# Applies the rules above to every C++ target below dir: tests (they link
# tm_testmain) get -O1 and reuse the test header, the others the plain one.
function(tm_apply_build_rules dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(t MATCHES "^tm_pch" OR NOT (type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "EXECUTABLE"))
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    set(is_test OFF)
    if(libs AND "tm_testmain" IN_LIST libs)
      set(is_test ON)
      target_compile_options(${t} PRIVATE ${TM_TEST_OPTIMIZE})
    endif()
    if(TELMARON_UNITY AND type STREQUAL "STATIC_LIBRARY" AND NOT is_test)
      set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endif()
    get_target_property(no_widgets ${t} TM_NO_WIDGETS)
    if(no_widgets AND libs AND "Qt6::Widgets" IN_LIST libs)
      message(FATAL_ERROR "${t} has no widgets but links Qt6::Widgets")
    endif()
    get_target_property(no_pch ${t} TM_NO_PCH)
    if(NOT TELMARON_PCH OR no_pch)
      continue()
    endif()
    if(no_widgets)
      target_link_libraries(${t} PRIVATE Qt6::Core Qt6::Gui Qt6::Network)
      target_precompile_headers(${t} REUSE_FROM tm_pch_core)
    elseif(is_test)
      target_link_libraries(${t} PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network GTest::gtest GTest::gmock)
      target_precompile_headers(${t} REUSE_FROM tm_pch_test)
    else()
      target_link_libraries(${t} PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
      target_precompile_headers(${t} REUSE_FROM tm_pch)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    tm_apply_build_rules(${sub})
  endforeach()
endfunction()
