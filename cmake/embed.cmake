# Turns a binary file into a C++ source that defines a byte array, at build time.
#   gw_embed_file(<target> <input> <symbol>)
function(gw_embed_file target input symbol)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${out} -DSYMBOL=${symbol}
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_run.cmake"
    DEPENDS "${input}" "${PROJECT_SOURCE_DIR}/cmake/embed_run.cmake"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

# Gives a Windows program an icon resource made from assets/icon.png at build time: an .ico
# that wraps the PNG as it is, compiled in through a one-line .rc.
#   gw_windows_icon(<target>)
function(gw_windows_icon target)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(png "${PROJECT_SOURCE_DIR}/assets/icon.png")
  set(ico "${CMAKE_CURRENT_BINARY_DIR}/${target}.ico")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_icon.rc")
  add_custom_command(
    OUTPUT "${ico}"
    COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/cmake/png_to_ico.py" "${png}" "${ico}"
    DEPENDS "${png}" "${PROJECT_SOURCE_DIR}/cmake/png_to_ico.py"
    VERBATIM)
  file(CONFIGURE OUTPUT "${rc}" CONTENT "1 ICON \"${ico}\"\n")
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${ico}")
  target_sources(${target} PRIVATE "${rc}")
endfunction()
