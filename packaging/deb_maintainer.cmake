# Read by cpack when it builds the .deb (CPACK_PROJECT_CONFIG_FILE): the
# Maintainer field comes from DEBFULLNAME and DEBEMAIL, as for dch and
# dh_make. DEBEMAIL may also hold "Name <address>" on its own.

set(name "$ENV{DEBFULLNAME}")
set(email "$ENV{DEBEMAIL}")
if(name STREQUAL "" AND email MATCHES "^(.+) <(.+)>$")
  set(name "${CMAKE_MATCH_1}")
  set(email "${CMAKE_MATCH_2}")
endif()
if(name STREQUAL "" OR email STREQUAL "")
  message(FATAL_ERROR
    "The package needs a maintainer: set DEBFULLNAME to your name and DEBEMAIL to your e-mail address, "
    "as for Debian's own tools, e.g. DEBFULLNAME='Your Name' DEBEMAIL=you@example.org make deb")
endif()
if(NOT email MATCHES "^[^@ <>]+@[^@ <>]+$")
  message(FATAL_ERROR "DEBEMAIL is not an e-mail address: ${email}")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${name} <${email}>")
