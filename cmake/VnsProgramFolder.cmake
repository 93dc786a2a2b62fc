# The fonts the client shows its texts in, from the Debian packages that
# scripts/install-deps.sh installs (fonts-dejavu-core, fonts-wqy-microhei).
set(VNS_DISPLAY_FONTS /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
    /usr/share/fonts/truetype/wqy/wqy-microhei.ttc)
# Every font those packages bring: the tests measure text with these alone.
set(VNS_INSTALLED_FONTS ${VNS_DISPLAY_FONTS} /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
    /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf /usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf
    /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf /usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf)

# Lays out bin/ as the program folder the client expects: shipped configuration,
# the canonical data folders and the lower-case spellings some components use.
function(vns_lay_out_program_folder)
  foreach(dir Conf Data Logs Lang Font)
    file(MAKE_DIRECTORY ${VNS_PROGRAM_DIR}/${dir})
  endforeach()
  file(GLOB _conf_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/conf/*)
  foreach(f ${_conf_files})
    get_filename_component(_name ${f} NAME)
    configure_file(${f} ${VNS_PROGRAM_DIR}/Conf/${_name} COPYONLY)
  endforeach()
  foreach(pair "conf;Conf" "data;Data" "lang;Lang")
    list(GET pair 0 _link)
    list(GET pair 1 _target)
    if(NOT EXISTS ${VNS_PROGRAM_DIR}/${_link})
      file(CREATE_LINK ${_target} ${VNS_PROGRAM_DIR}/${_link} SYMBOLIC)
    endif()
  endforeach()
  # The client's display fonts, from the system's (scripts/install-deps.sh):
  # the Latin font the default configuration names, and beside it the one
  # that draws Chinese.
  foreach(_font ${VNS_DISPLAY_FONTS})
    get_filename_component(_name ${_font} NAME)
    if(EXISTS ${_font} AND NOT EXISTS ${VNS_PROGRAM_DIR}/Font/${_name})
      file(CREATE_LINK ${_font} ${VNS_PROGRAM_DIR}/Font/${_name} SYMBOLIC)
    endif()
  endforeach()
  # 7-Zip is the system's own program; the client starts it from its folder.
  find_program(VNS_7Z_PROGRAM 7z)
  if(VNS_7Z_PROGRAM AND NOT EXISTS ${VNS_PROGRAM_DIR}/7z)
    file(CREATE_LINK ${VNS_7Z_PROGRAM} ${VNS_PROGRAM_DIR}/7z SYMBOLIC)
  endif()
endfunction()
