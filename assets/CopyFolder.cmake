# cmake -DSRC=<folder> -DDST=<folder> -P CopyFolder.cmake: SRC goes into DST (as DST/<its name>)
# with its files' times; a file already there with the same time is left untouched, so that a
# build changes nothing in the application folder that did not change in the source.
file(COPY ${SRC} DESTINATION ${DST})
