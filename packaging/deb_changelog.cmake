# Run by cpack into the package's staging tree (CPACK_INSTALL_SCRIPTS): the
# changelog kept in packaging/changelog.in, signed with the maintainer that
# deb_maintainer.cmake took from the environment, compressed as Debian
# wants it (gzip -9n: no name, no time stamp).

set(doc_dir "$ENV{DESTDIR}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/vorn-acceptance")
file(READ "${CPACK_VORN_CHANGELOG_TEMPLATE}" text)
string(REPLACE "@DEB_MAINTAINER@" "${CPACK_DEBIAN_PACKAGE_MAINTAINER}" text "${text}")
file(MAKE_DIRECTORY "${doc_dir}")
file(WRITE "${doc_dir}/changelog" "${text}")
execute_process(COMMAND "${CPACK_VORN_GZIP}" -9nf "${doc_dir}/changelog" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ${doc_dir}/changelog failed (${status})")
endif()
