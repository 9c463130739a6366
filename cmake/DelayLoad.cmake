# Windows DLLs that the program loads when it first calls into them rather
# than at start-up: ODBC (which under Wine loads unixODBC) and the common
# controls are not needed before the first connection or progress window.
#   logcompress_delay_load(<target> <PRIVATE|PUBLIC|INTERFACE> <dll>...)
# links <target> to a delay-load import library made from mingw-w64's own
# import library of each DLL (its exported names, through dlltool), in place
# of the usual one. mingw-w64's runtime holds the loader (__delayLoadHelper2).
function(logcompress_delay_load target scope)
  find_program(LOGCOMPRESS_DLLTOOL NAMES ${MINGW_TRIPLET}-dlltool REQUIRED)
  find_program(LOGCOMPRESS_NM NAMES ${MINGW_TRIPLET}-nm REQUIRED)
  foreach(dll IN LISTS ARGN)
    set(imports /usr/${MINGW_TRIPLET}/lib/lib${dll}.a)
    set(def ${CMAKE_BINARY_DIR}/delayload/${dll}.def)
    set(library ${CMAKE_BINARY_DIR}/delayload/lib${dll}_delay.a)
    if(NOT EXISTS ${library})
      execute_process(COMMAND ${LOGCOMPRESS_NM} -g --defined-only ${imports}
                      OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
      string(REGEX MATCHALL "[0-9a-f]+ T [A-Za-z_][A-Za-z0-9_@]*" functions "${symbols}")
      set(text "LIBRARY ${dll}.dll\nEXPORTS\n")
      foreach(line IN LISTS functions)
        string(REGEX REPLACE "^[0-9a-f]+ T " "" name "${line}")
        string(APPEND text "  ${name}\n")
      endforeach()
      file(WRITE ${def} "${text}")
      execute_process(COMMAND ${LOGCOMPRESS_DLLTOOL} --input-def ${def} --dllname ${dll}.dll
                              --output-delaylib ${library}
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
    target_link_libraries(${target} ${scope} ${library})
  endforeach()
endfunction()
