# The host's own decisions against a fake shell, and the pieces of the GTK shell that can be
# tested without a display.
add_executable(tests_hote
  ${CMAKE_CURRENT_LIST_DIR}/demarrage_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_commandes_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icone_notification_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instance_unique_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_pont_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ouverture_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raccourci_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signaux_fin_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/valeur_pont_test.cpp)
target_include_directories(tests_hote PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tests_hote PRIVATE tavisen_hote GTest::gtest_main)
# A hand-over that waits on a loop nobody turns must fail the run, not hang it.
gtest_discover_tests(tests_hote PROPERTIES TIMEOUT 60)
