# The application shell's backend, added to tavisen_hote. Linux: GTK 3, WebKitGTK 4.1,
# keybinder and libnotify.
if(NOT WIN32)
  # The reading of the bridge's messages needs nothing of GTK: the fuzz targets link it alone.
  add_library(tavisen_message_pont STATIC ${CMAKE_CURRENT_LIST_DIR}/gtk/message_pont.cpp)
  target_include_directories(tavisen_message_pont PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(tavisen_message_pont PUBLIC nlohmann_json::nlohmann_json)
  target_sources(tavisen_hote PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/gtk/application_gtk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gtk/coquille_gtk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gtk/instance_unique.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gtk/ouverture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gtk/pont_gtk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gtk/raccourci.cpp)
  find_package(Threads REQUIRED)
  target_link_libraries(tavisen_hote PUBLIC tavisen_message_pont
    PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::KEYBINDER PkgConfig::LIBNOTIFY Threads::Threads)
endif()
