# The pages are built with npm/Vite and compiled into the program with the catalogue of the
# built files; the page API scripts are compiled in as plain text.

set(PAGES_DIR ${PROJECT_SOURCE_DIR}/pages)
set(GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${GENERATED_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/notion_ids.cmake)

# The version is written once, in project(VERSION); the pages' package has to say the same.
file(READ ${PAGES_DIR}/package.json PAGES_PACKAGE)
string(JSON PAGES_VERSION GET "${PAGES_PACKAGE}" version)
if(NOT PAGES_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "pages/package.json says version ${PAGES_VERSION}; the project is "
                      "${PROJECT_VERSION} (CMakeLists.txt)")
endif()

# PAGES_OUT holds the shipped pages; PAGES_TEST_HOST_OUT the test host's pet page, built on its
# own so that the shipped pages carry none of the tests' pins and recorders.
if(TOVELIN_BUILD_PAGES)
  set(PAGES_TEST_HOST_OUT ${CMAKE_BINARY_DIR}/pages-test-host)
  set(PAGES_STAMPS ${CMAKE_BINARY_DIR}/pages-dist.stamp ${CMAKE_BINARY_DIR}/pages-test-host.stamp)
  find_program(NPM npm REQUIRED)

  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/npm-ci.stamp
    COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/npm-ci.stamp
    DEPENDS ${PAGES_DIR}/package.json ${PAGES_DIR}/package-lock.json
    WORKING_DIRECTORY ${PAGES_DIR}
    COMMENT "Installing page dependencies (npm ci)")

  file(GLOB_RECURSE PAGE_SOURCES CONFIGURE_DEPENDS
    ${PAGES_DIR}/*.html ${PAGES_DIR}/shared/* ${PAGES_DIR}/main/* ${PAGES_DIR}/pet/*
    ${PAGES_DIR}/quick/* ${PAGES_DIR}/notepad/* ${PAGES_DIR}/menu/*)
  list(FILTER PAGE_SOURCES EXCLUDE REGEX "\\.test\\.(ts|tsx)$")
  # The pages import the desktop survey's limits and the windows' sizes from the native tree.
  list(APPEND PAGE_SOURCES ${PROJECT_SOURCE_DIR}/src/desktop_surfaces/survey_limits.json
       ${PROJECT_SOURCE_DIR}/src/lib/context/window_sizes.json)

  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/pages-dist.stamp
    COMMAND ${CMAKE_COMMAND} -E env TOVELIN_PAGES_OUT=${PAGES_OUT}
            TOVELIN_NOTION_IDS_MODULE=${TOVELIN_NOTION_IDS_MODULE} ${NPM} run --silent build
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/pages-dist.stamp
    DEPENDS ${CMAKE_BINARY_DIR}/npm-ci.stamp ${PAGE_SOURCES} ${PAGES_DIR}/vite.config.ts
            ${PAGES_DIR}/tsconfig.json ${TOVELIN_NOTION_IDS_MODULE}
    WORKING_DIRECTORY ${PAGES_DIR}
    COMMENT "Building the pages (vite)")
  # After the shipped build, which has checked the types.
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/pages-test-host.stamp
    COMMAND ${CMAKE_COMMAND} -E env TOVELIN_PAGES_OUT=${PAGES_TEST_HOST_OUT}
            TOVELIN_NOTION_IDS_MODULE=${TOVELIN_NOTION_IDS_MODULE} ${NPM} run --silent build:test-host
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/pages-test-host.stamp
    DEPENDS ${CMAKE_BINARY_DIR}/pages-dist.stamp
    WORKING_DIRECTORY ${PAGES_DIR}
    COMMENT "Building the test host's pet page (vite)")
else()
  # Another build's pages, as they are (a second build of the native code alone).
  set(PAGES_TEST_HOST_OUT ${TOVELIN_PAGES_FROM}/pages-test-host)
  set(PAGES_STAMPS ${TOVELIN_PAGES_FROM}/pages-dist.stamp ${TOVELIN_PAGES_FROM}/pages-test-host.stamp)
  foreach(stamp ${PAGES_STAMPS})
    if(NOT EXISTS ${stamp})
      message(FATAL_ERROR "TOVELIN_BUILD_PAGES is off: ${stamp} is missing; set "
                          "TOVELIN_PAGES_FROM to a build folder that built the pages")
    endif()
  endforeach()
endif()

file(GLOB_RECURSE CHARACTER_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/spine/*)
set(CHARACTER_CATALOGUE)
if(CHARACTER_FILES)
  set(CHARACTER_CATALOGUE --catalogue ${PROJECT_SOURCE_DIR}/assets/spine=/assets/spine)
endif()
# Each generated source comes with a header declaring its symbols, in a folder of its own so
# that only the layer that owns the data sees it: the catalogue and icons belong to lib, the
# page API scripts to platform.
set(TOVELIN_ASSET_HEADER_DIR ${GENERATED_DIR}/lib)
set(TOVELIN_ASSET_SOURCE ${TOVELIN_ASSET_HEADER_DIR}/asset_data.cpp)
file(MAKE_DIRECTORY ${TOVELIN_ASSET_HEADER_DIR})
add_custom_command(
  OUTPUT ${TOVELIN_ASSET_SOURCE} ${TOVELIN_ASSET_HEADER_DIR}/asset_data.hpp
  COMMAND tovelin_embed_assets ${TOVELIN_ASSET_SOURCE}
          --catalogue ${PAGES_OUT}=/
          ${CHARACTER_CATALOGUE}
          --blob kWindowIconRgba=${PROJECT_SOURCE_DIR}/assets/icons/tovelin-32.rgba
          --blob kTrayIconPng=${PROJECT_SOURCE_DIR}/assets/icons/tovelin-32.png
  DEPENDS tovelin_embed_assets ${PAGES_STAMPS} ${CHARACTER_FILES}
          ${PROJECT_SOURCE_DIR}/assets/icons/tovelin-32.rgba
          ${PROJECT_SOURCE_DIR}/assets/icons/tovelin-32.png
  COMMENT "Embedding the built pages")

# The test host's catalogue: the shipped pages with its own pet page laid over them.
set(TOVELIN_TEST_HOST_ASSET_DIR ${GENERATED_DIR}/test_host)
set(TOVELIN_TEST_HOST_ASSET_SOURCE ${TOVELIN_TEST_HOST_ASSET_DIR}/test_host_assets.cpp)
file(MAKE_DIRECTORY ${TOVELIN_TEST_HOST_ASSET_DIR})
add_custom_command(
  OUTPUT ${TOVELIN_TEST_HOST_ASSET_SOURCE} ${TOVELIN_TEST_HOST_ASSET_DIR}/test_host_assets.hpp
  COMMAND tovelin_embed_assets ${TOVELIN_TEST_HOST_ASSET_SOURCE} --name kTestHostAssets
          --catalogue ${PAGES_OUT}=/ --catalogue ${PAGES_TEST_HOST_OUT}=/ ${CHARACTER_CATALOGUE}
  DEPENDS tovelin_embed_assets ${PAGES_STAMPS} ${CHARACTER_FILES}
  COMMENT "Embedding the test host's pages")

file(GLOB PAGE_API_SCRIPTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/page_api/*.js)
set(PAGE_API_BLOBS)
foreach(script ${PAGE_API_SCRIPTS})
  get_filename_component(stem ${script} NAME_WE)
  string(MAKE_C_IDENTIFIER ${stem} stem)
  list(APPEND PAGE_API_BLOBS --blob kPageApi_${stem}=${script})
endforeach()
set(TOVELIN_PAGE_API_HEADER_DIR ${GENERATED_DIR}/platform)
set(TOVELIN_PAGE_API_SOURCE ${TOVELIN_PAGE_API_HEADER_DIR}/page_api_data.cpp)
file(MAKE_DIRECTORY ${TOVELIN_PAGE_API_HEADER_DIR})
add_custom_command(
  OUTPUT ${TOVELIN_PAGE_API_SOURCE} ${TOVELIN_PAGE_API_HEADER_DIR}/page_api_data.hpp
  COMMAND tovelin_embed_assets ${TOVELIN_PAGE_API_SOURCE} ${PAGE_API_BLOBS}
  DEPENDS tovelin_embed_assets ${PAGE_API_SCRIPTS}
  COMMENT "Embedding the page API scripts")
