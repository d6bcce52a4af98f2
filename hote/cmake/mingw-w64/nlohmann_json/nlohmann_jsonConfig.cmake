# nlohmann-json for the MinGW-w64 build: Debian's headers, reached through a folder that holds
# nothing but a link to their nlohmann directory, so the rest of /usr/include stays out of sight.
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(_tavisen_json_dossier ${CMAKE_BINARY_DIR}/mingw-w64-include)
  if(NOT EXISTS ${_tavisen_json_dossier}/nlohmann/json.hpp)
    file(MAKE_DIRECTORY ${_tavisen_json_dossier})
    file(CREATE_LINK /usr/include/nlohmann ${_tavisen_json_dossier}/nlohmann SYMBOLIC)
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_tavisen_json_dossier})
  unset(_tavisen_json_dossier)
endif()
set(nlohmann_json_FOUND TRUE)
