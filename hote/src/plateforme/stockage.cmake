# The platform backends of tavisen_stockage: one source file per header of plateforme/, under
# the same name in windows/ or linux/.
set(_facilites erreur_systeme dossier_donnees fichiers scellement demarrage_auto)
if(WIN32)
  set(_dossier windows)
  list(APPEND _facilites conversion)
  target_link_libraries(tavisen_stockage PRIVATE crypt32 advapi32)
  # windows.h without its min/max macros (they break std::min) nor its rarely used parts.
  target_compile_definitions(tavisen_stockage PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX)
else()
  set(_dossier linux)
  list(APPEND _facilites xdg appartenance)
  target_link_libraries(tavisen_stockage PRIVATE OpenSSL::Crypto)
endif()
foreach(_facilite IN LISTS _facilites)
  target_sources(tavisen_stockage PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${_dossier}/${_facilite}.cpp)
endforeach()
unset(_facilites)
unset(_dossier)
