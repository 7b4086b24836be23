# cmake -DBUILD=<build dir> -DPREFIX=<folder> -P InstallFresh.cmake: the
# build's `cmake --install` into an emptied folder, so that nothing of an
# earlier install stays in it.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} COMMAND_ERROR_IS_FATAL ANY)
