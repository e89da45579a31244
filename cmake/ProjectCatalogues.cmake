# Message catalogues, built from message source files with gencat.
#
# vek_catalogue(<name> SOURCE <file.msg> [LANGUAGE <language>])
#   Builds the catalogue <name> (such as "VEK.Ombrel.cat") at build time into
#   ${CMAKE_BINARY_DIR}/nls/<language>/<name> (language "C" by default) and installs it to
#   usr/share/dorv/nls/<language>/, where the programs look for it under the node root.
#   A target named catalogue_<name> builds it and is part of the default build.
find_program(VEK_GENCAT gencat REQUIRED)

function(vek_catalogue name)
  cmake_parse_arguments(C "" "SOURCE;LANGUAGE" "" ${ARGN})
  if(NOT C_LANGUAGE)
    set(C_LANGUAGE C)
  endif()
  get_filename_component(source ${C_SOURCE} ABSOLUTE)
  set(out_dir ${CMAKE_BINARY_DIR}/nls/${C_LANGUAGE})
  set(output ${out_dir}/${name})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${output}
    COMMAND ${VEK_GENCAT} ${output} ${source}
    DEPENDS ${source}
    COMMENT "Building message catalogue ${C_LANGUAGE}/${name}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "catalogue_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION usr/share/dorv/nls/${C_LANGUAGE})
endfunction()
