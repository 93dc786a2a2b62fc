# vns_add_plugin(<symbolic name> VERSION <x.y.z> SOURCES ... [TARGET name]
#                [OUTPUT_DIR dir] [LIBS ...])
#
# Builds one plugin file "<symbolic name>_<version>.so" with what every plugin
# carries: the manifest resource ":/<file base name>/META-INF/MANIFEST.MF", the
# plugin framework and the shared contract. The activator class declares its
# Qt plugin metadata itself (IID = symbolic name, FILE "vns_plugin.json").
set(VNS_PLUGIN_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(vns_add_plugin SYMBOLIC_NAME)
  cmake_parse_arguments(ARG "" "VERSION;TARGET;OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  set(_base "${SYMBOLIC_NAME}_${ARG_VERSION}")
  if(ARG_TARGET)
    set(_target ${ARG_TARGET})
  else()
    set(_target ${_base})
  endif()
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${VNS_PLUGIN_DIR})
  endif()

  set(_gen ${CMAKE_CURRENT_BINARY_DIR}/${_target}_manifest)
  set(PLUGIN_SYMBOLIC_NAME ${SYMBOLIC_NAME})
  set(PLUGIN_VERSION ${ARG_VERSION})
  configure_file(${VNS_PLUGIN_CMAKE_DIR}/MANIFEST.MF.in ${_gen}/MANIFEST.MF.lf @ONLY)
  # The manifest lines end with CR LF.
  file(READ ${_gen}/MANIFEST.MF.lf _manifest)
  string(REPLACE "\n" "\r\n" _manifest "${_manifest}")
  file(WRITE ${_gen}/MANIFEST.MF.tmp "${_manifest}")
  configure_file(${_gen}/MANIFEST.MF.tmp ${_gen}/MANIFEST.MF COPYONLY)
  string(MAKE_C_IDENTIFIER ${_target} _qrc_name)
  file(WRITE ${_gen}/${_qrc_name}.qrc.tmp
    "<RCC>\n  <qresource prefix=\"/${_base}/META-INF\">\n    <file>MANIFEST.MF</file>\n  </qresource>\n</RCC>\n")
  configure_file(${_gen}/${_qrc_name}.qrc.tmp ${_gen}/${_qrc_name}.qrc COPYONLY)

  add_library(${_target} MODULE ${ARG_SOURCES} ${_gen}/${_qrc_name}.qrc)
  set_target_properties(${_target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${_base}
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})
  target_link_libraries(${_target} PRIVATE vns_contract CTKPluginFramework Qt5::Core ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY VNS_PLUGIN_TARGETS ${_target})
endfunction()
