# Warnings for our own targets only; third-party headers come in as system includes.
function(tbk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion -Wnon-virtual-dtor -Woverloaded-virtual -Wformat=2)
endfunction()

# The static library of one layer, made of every .cpp in the calling folder and in
# the sub-folders it names: tbk_layer_library(NAME [FOLDERS dir ...] LINKS ...).
# Headers of a sub-folder are included by their folder ("video/CVideoCtx.h"). A
# layer with no sources yet is a header-only interface library, so the layers above
# can name it already.
function(tbk_layer_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;LINKS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(folder IN LISTS ARG_FOLDERS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  if(sources)
    add_library(${name} STATIC ${sources} ${ARG_UNPARSED_ARGUMENTS})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
    tbk_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

# The GoogleTest program of one folder, made of every *Test.cpp in it, registered
# with CTest: tbk_folder_tests(NAME [SERIAL] LINKS ...), with user folders of its
# own (tests/environment). Nothing is made while the
# folder is empty. SERIAL runs its tests with nothing beside them, for tests whose
# timing a loaded machine would upset (the web engine's pages).
function(tbk_folder_tests name)
  cmake_parse_arguments(ARG "SERIAL" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} tbk_test_user_folders GTest::gtest GTest::gmock
                                        GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE TBK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  tbk_warnings(${name})
  if(ARG_SERIAL)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
