# The user's three Notion databases, fixed when the program is built. One setting each; the
# native header, the pages' module and a JSON copy for the tests are generated from them.
#   cmake -S . -B build -DTOVELIN_NOTION_TODOS_DATABASE_ID=<uuid> ...

set(TOVELIN_NOTION_TODOS_DATABASE_ID "8d3f2b6a-41c7-4e9b-a5d2-7c1e0f9b3a64"
    CACHE STRING "Id of the Notion tasks database (lower-case UUID with hyphens)")
set(TOVELIN_NOTION_PROJECTS_DATABASE_ID "2a9e7c15-6b0d-4f83-9e21-c4b8d05f7e19"
    CACHE STRING "Id of the Notion projects database (lower-case UUID with hyphens)")
set(TOVELIN_NOTION_REPORTS_DATABASE_ID "f61b04d8-93ae-47c2-b8e5-0d2a7f3c9b56"
    CACHE STRING "Id of the Notion daily-reports database (lower-case UUID with hyphens)")

# The ids end up in request paths, so nothing but the UUID form is accepted. (CMake's regular
# expressions have no counted repetition.)
string(REPEAT "[0-9a-f]" 4 _hex4)
set(_uuid "^${_hex4}${_hex4}-${_hex4}-${_hex4}-${_hex4}-${_hex4}${_hex4}${_hex4}$")
foreach(_name TODOS PROJECTS REPORTS)
  set(_id "${TOVELIN_NOTION_${_name}_DATABASE_ID}")
  if(NOT _id MATCHES "${_uuid}")
    message(FATAL_ERROR "TOVELIN_NOTION_${_name}_DATABASE_ID must be a database id in UUID form: "
                        "8-4-4-4-12 lower-case hexadecimal digits joined by hyphens, not \"${_id}\"")
  endif()
  set(NOTION_${_name}_ID "${_id}")
endforeach()

set(TOVELIN_NOTION_IDS_HEADER_DIR ${GENERATED_DIR}/include)
configure_file(${PROJECT_SOURCE_DIR}/src/lib/tasks/notion_ids.hpp.in
               ${TOVELIN_NOTION_IDS_HEADER_DIR}/lib/tasks/notion_ids.hpp @ONLY)
set(TOVELIN_NOTION_IDS_MODULE ${GENERATED_DIR}/pages/notionIds.ts)
configure_file(${PROJECT_SOURCE_DIR}/pages/shared/model/notion/notionIds.ts.in
               ${TOVELIN_NOTION_IDS_MODULE} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/notion_ids.json.in ${GENERATED_DIR}/notion_ids.json @ONLY)
