# nlohmann-json (Debian's nlohmann-json3-dev), a library of headers only.
#
# A cross build (mingw-w64 for Windows) looks for packages in its own root
# only, where Debian ships no nlohmann-json; headers alone serve any target,
# so there the build machine's are taken. Only their folder nlohmann/ is put
# on the include path (through a link in the build folder), never the build
# machine's whole /usr/include, whose C library headers would shadow the
# target's own.
find_package(nlohmann_json 3 QUIET)
if(NOT nlohmann_json_FOUND AND CMAKE_CROSSCOMPILING)
  find_path(TOLVANE_NLOHMANN_JSON_ROOT nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
            NO_CMAKE_FIND_ROOT_PATH)
  if(TOLVANE_NLOHMANN_JSON_ROOT)
    set(headers ${CMAKE_BINARY_DIR}/nlohmann_json_include)
    file(MAKE_DIRECTORY ${headers})
    file(CREATE_LINK ${TOLVANE_NLOHMANN_JSON_ROOT}/nlohmann ${headers}/nlohmann SYMBOLIC)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
    target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${headers})
    set(nlohmann_json_FOUND TRUE)
  endif()
endif()
if(NOT nlohmann_json_FOUND)
  message(FATAL_ERROR "nlohmann-json 3 is missing (scripts/deps.sh installs nlohmann-json3-dev)")
endif()
