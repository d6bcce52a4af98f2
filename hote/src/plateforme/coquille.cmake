# The application shell's backend, added to tavisen_hote. Linux: GTK 3, WebKitGTK 4.1,
# keybinder and libnotify.
if(NOT WIN32)
  # The reading of the bridge's messages needs nothing of GTK: the fuzz targets link it alone.
  add_library(tavisen_message_pont STATIC ${CMAKE_CURRENT_LIST_DIR}/gtk/message_pont.cpp)
  target_include_directories(tavisen_message_pont PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(tavisen_message_pont PUBLIC nlohmann_json::nlohmann_json)
  # So is the reading of what the script posts, which needs JavaScriptCore alone.
  pkg_check_modules(JSC REQUIRED IMPORTED_TARGET javascriptcoregtk-4.1)
  add_library(tavisen_valeur_pont STATIC ${CMAKE_CURRENT_LIST_DIR}/gtk/valeur_pont.cpp)
  target_include_directories(tavisen_valeur_pont PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(tavisen_valeur_pont PUBLIC PkgConfig::JSC)
  target_sources(tavisen_hote PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/gtk/application_gtk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gtk/coquille_gtk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gtk/file_commandes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gtk/instance_unique.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gtk/ouverture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gtk/pont_gtk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gtk/raccourci.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gtk/signaux_fin.cpp)
  # Loaded by WebKit into the web process, from a folder beside the program.
  pkg_check_modules(WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
  add_library(tavisen_extension_web MODULE ${CMAKE_CURRENT_LIST_DIR}/gtk/extension_web.cpp)
  target_include_directories(tavisen_extension_web PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(tavisen_extension_web PRIVATE PkgConfig::WEBKIT_EXTENSION)
  set_target_properties(tavisen_extension_web PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/src/extension-web PREFIX "")
  add_dependencies(tavisen_hote tavisen_extension_web)
  find_package(Threads REQUIRED)
  target_link_libraries(tavisen_hote PUBLIC tavisen_message_pont tavisen_valeur_pont
    PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::KEYBINDER PkgConfig::LIBNOTIFY Threads::Threads)
endif()
