# Windows: devantrel.exe, the README and the licence side by side, as the
# zip holds them.
install(TARGETS devantrel RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)

# devantrel-4.50.0-win64.zip, its three files at the top: unpacking it into a
# folder of its own gives no second folder inside.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "devantrel-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
