# The program's units without its entry point, with the version header made
# from PROJECT_VERSION and the resources, for the program's build and the fuzz
# build alike. Needs VYR_ROOT.
function(vyr_add_core_library name)
  # One folder a layer; a unit's includes name it without its folder.
  set(layers base decoders decoders/RTCM3 decoders/RTCM2 decoders/RTIGS stream outputs app window)
  set(globs)
  set(dirs)
  foreach(layer ${layers})
    list(APPEND globs ${VYR_ROOT}/src/${layer}/*.cpp ${VYR_ROOT}/src/${layer}/*.h)
    list(APPEND dirs ${VYR_ROOT}/src/${layer})
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  list(REMOVE_ITEM sources ${VYR_ROOT}/src/app/vyrmain.cpp)
  set(generated ${CMAKE_BINARY_DIR}/generated)
  configure_file(${VYR_ROOT}/src/vyrversion.h.in ${generated}/vyrversion.h @ONLY)

  add_library(${name} STATIC ${sources} ${generated}/vyrversion.h ${VYR_ROOT}/res/vyr.qrc)
  target_include_directories(${name} PUBLIC ${dirs} ${VYR_ROOT}/src/decoders ${generated})
  target_link_libraries(${name} PUBLIC Qt6::Core Qt6::Network Qt6::Widgets)
endfunction()
