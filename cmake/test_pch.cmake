# Precompiled headers for the test suites. Each suite is an executable of its
# own that parses GoogleTest (and the widget suites Qt Widgets and QtTest) again
# in every translation unit: under the sanitizers that parse is most of a
# suite's compile. One header is compiled per kind of suite and shared by all
# of that kind (REUSE_FROM), so every suite of a kind must be compiled with the
# same flags as its holder below; GCC falls back to the text headers (and
# -Winvalid-pch says so) where one is not. Only the suites use them: the
# program's own objects are compiled exactly as before.
# Included at the end of tests/CMakeLists.txt (deferred there), whose targets it
# reads: the holders share that folder's options and definitions.

# The sanitizers' builds only: at -O2 -g the parse is a small share of a suite's
# compile (2 % of the plain build's CPU time, measured on 2 cores), the plain
# build's objects go through ccache, which does not cache a compile that uses a
# precompiled header unless told to be sloppy, and GCC 12 raised a false
# -Warray-bounds in pictures_test with it.
if(ULVO_SANITIZE)
  set(ulvo_test_pch_default ON)
else()
  set(ulvo_test_pch_default OFF)
endif()
option(ULVO_TEST_PCH "Precompile the headers the test suites share" ${ulvo_test_pch_default})
if(NOT ULVO_TEST_PCH)
  return()
endif()

set(ulvo_pch_source ${PROJECT_BINARY_DIR}/test_pch/holder.cpp)
file(CONFIGURE OUTPUT ${ulvo_pch_source} CONTENT "// The holder of a precompiled header.\n")

set(ulvo_std_pch_headers <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
                         <filesystem> <functional> <memory> <optional> <string> <thread> <vector>)

# Whether a target's code is compiled position independent: Qt asks that of
# all code that links it (-fPIC), and a header precompiled one way serves only
# code compiled the same way.
function(ulvo_links_qt target result)
  set(${result} FALSE PARENT_SCOPE)
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(libraries ${target} ${property})
    foreach(library IN LISTS libraries)
      if(library MATCHES "^Qt6::")
        set(${result} TRUE PARENT_SCOPE)
        return()
      elseif(TARGET ${library})
        get_target_property(imported ${library} IMPORTED)
        if(NOT imported)
          ulvo_links_qt(${library} links)
          if(links)
            set(${result} TRUE PARENT_SCOPE)
            return()
          endif()
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# The suites of the standard library and the platform's plain parts, and those
# among them that link Qt's image classes.
foreach(kind plain qt)
  add_library(ulvo_test_pch_${kind} OBJECT EXCLUDE_FROM_ALL ${ulvo_pch_source})
  target_link_libraries(ulvo_test_pch_${kind} PRIVATE GTest::gtest)
  target_precompile_headers(ulvo_test_pch_${kind} PRIVATE <gtest/gtest.h> ${ulvo_std_pch_headers})
endforeach()
target_link_libraries(ulvo_test_pch_qt PRIVATE Qt6::Core)

# The suites that drive the real widgets (they link Qt Widgets through ulvo_app).
add_library(ulvo_widget_test_pch OBJECT EXCLUDE_FROM_ALL ${ulvo_pch_source})
target_link_libraries(ulvo_widget_test_pch PRIVATE ulvo_app Qt6::Test GTest::gtest)
target_precompile_headers(ulvo_widget_test_pch PRIVATE
  <QApplication> <QCheckBox> <QImage> <QLineEdit> <QScreen> <QTest> <QWidget> <QWindow>
  <gtest/gtest.h> ${ulvo_std_pch_headers})

get_property(ulvo_test_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
foreach(target IN LISTS ulvo_test_targets)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  if(target MATCHES "_test_pch" OR NOT libraries OR NOT "GTest::gtest" IN_LIST libraries)
    continue()
  endif()
  ulvo_links_qt(${target} links_qt)
  if("Qt6::Test" IN_LIST libraries)
    target_precompile_headers(${target} REUSE_FROM ulvo_widget_test_pch)
  elseif(links_qt)
    target_precompile_headers(${target} REUSE_FROM ulvo_test_pch_qt)
  else()
    target_precompile_headers(${target} REUSE_FROM ulvo_test_pch_plain)
  endif()
endforeach()
