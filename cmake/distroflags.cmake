# The distribution's build flags, as dpkg-buildflags gives them with every
# hardening feature asked for, added to every C++ compile and link of the
# build. dpkg-buildflags runs in the source folder, so that its
# -ffile-prefix-map turns the checkout's path into "." in the programs.
set(quellix_buildflags_env DEB_BUILD_MAINT_OPTIONS=hardening=+all)
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${quellix_buildflags_env} ${QUELLIX_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed; configure with -DQUELLIX_DISTRO_FLAGS=OFF")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  # The optimisation and debug level stay the build type's.
  list(FILTER flags EXCLUDE REGEX "^-(O[0-9sg]?|g)$")
  set(QUELLIX_DISTRO_${kind} ${flags})
endforeach()
# _FORTIFY_SOURCE needs the optimiser: a Debug build goes without them.
add_compile_options(
  "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:${QUELLIX_DISTRO_CPPFLAGS};${QUELLIX_DISTRO_CXXFLAGS}>")
add_link_options(${QUELLIX_DISTRO_LDFLAGS})
message(STATUS "Distribution flags: ${QUELLIX_DISTRO_CPPFLAGS} ${QUELLIX_DISTRO_CXXFLAGS} ${QUELLIX_DISTRO_LDFLAGS}")
