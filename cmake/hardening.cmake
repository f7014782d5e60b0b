# The programs are built with Debian's hardening flags (FORTIFY_SOURCE, stack
# protector, RELRO, BINDNOW; PIE is the compiler's default), as dpkg-buildflags
# gives them, so the package carries them. Optimisation and debug levels stay
# the build type's. Sanitizer builds go without: FORTIFY_SOURCE hides the
# accesses AddressSanitizer checks.
if(NOT SOLVANE_HARDEN OR SOLVANE_SANITIZE OR SOLVANE_FUZZ)
  return()
endif()
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags missing: building without Debian's hardening flags")
  return()
endif()
function(solvane_buildflags var kind)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                  ${DPKG_BUILDFLAGS} --get ${kind}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g|O).*|^-ffile-prefix-map=.*")
  set(${var} ${flags} PARENT_SCOPE)
endfunction()
solvane_buildflags(cppflags CPPFLAGS)
solvane_buildflags(cxxflags CXXFLAGS)
solvane_buildflags(ldflags LDFLAGS)
add_compile_options(${cppflags} ${cxxflags})
add_link_options(${ldflags})
message(STATUS "hardening: ${cppflags} ${cxxflags} ${ldflags}")
