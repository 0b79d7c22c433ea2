# The program's units without its entry point, with the version header made
# from PROJECT_VERSION and the resources, for the program's build and the fuzz
# build alike. Needs VYR_ROOT.
function(vyr_add_core_library name)
  file(GLOB sources CONFIGURE_DEPENDS
    ${VYR_ROOT}/src/*.cpp ${VYR_ROOT}/src/*.h
    ${VYR_ROOT}/src/RTCM3/*.cpp ${VYR_ROOT}/src/RTCM3/*.h
    ${VYR_ROOT}/src/RTCM2/*.cpp ${VYR_ROOT}/src/RTCM2/*.h
    ${VYR_ROOT}/src/RTIGS/*.cpp ${VYR_ROOT}/src/RTIGS/*.h)
  list(REMOVE_ITEM sources ${VYR_ROOT}/src/vyrmain.cpp)
  set(generated ${CMAKE_BINARY_DIR}/generated)
  configure_file(${VYR_ROOT}/src/vyrversion.h.in ${generated}/vyrversion.h @ONLY)

  add_library(${name} STATIC ${sources} ${generated}/vyrversion.h ${VYR_ROOT}/res/vyr.qrc)
  target_include_directories(${name} PUBLIC ${VYR_ROOT}/src ${generated})
  target_link_libraries(${name} PUBLIC Qt6::Core Qt6::Network Qt6::Widgets)
endfunction()
