# cmake -DBUILD=DIR -DSTAGE=DIR -P stage.cmake: a fresh install of the build into STAGE
# (DESTDIR) under the prefix /usr, as a package would lay it out.
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE} ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
