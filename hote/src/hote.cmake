# The host's own logic (start routine, window, tray) and the GTK/WebKit shell, as a library the
# tests link, and the thin executable around it.
add_library(tavisen_hote STATIC
  demarrage.cpp
  icone_notification.cpp)
# The window operations belong to the dispatcher's library when it exists; the host needs them
# either way.
if(TARGET tavisen_commandes)
  get_target_property(sources_commandes tavisen_commandes SOURCES)
  list(FILTER sources_commandes INCLUDE REGEX "fenetre\\.cpp$")
endif()
if(NOT sources_commandes)
  target_sources(tavisen_hote PRIVATE fenetre.cpp)
endif()
target_include_directories(tavisen_hote PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tavisen_hote PUBLIC tavisen_configuration tavisen_commandes nlohmann_json::nlohmann_json)
if(TAVISEN_AUTOMATISATION)
  target_compile_definitions(tavisen_hote PUBLIC TAVISEN_AUTOMATISATION)
endif()
include(${CMAKE_CURRENT_SOURCE_DIR}/plateforme/coquille.cmake)

add_executable(tavisen main.cpp)
target_link_libraries(tavisen PRIVATE tavisen_hote)
set_target_properties(tavisen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
