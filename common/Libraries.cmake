target_link_libraries(kavo_common PUBLIC platform_text)
target_link_libraries(kavo_common PUBLIC platform_protect platform_ui platform_file ${CMAKE_DL_LIBS})
