# Client core: settings, session and forum addresses, local database, XML replies,
# the forum request and image services.
set(_core ${CMAKE_CURRENT_LIST_DIR})
set(CORVANE_SOURCES_core
    ${_core}/TextEncodings.h ${_core}/TextEncodings.cpp
    ${_core}/OmbreyEx.h ${_core}/OmbreyEx.cpp
)
set(CORVANE_TESTS_core
    ${_core}/tests/TextEncodingsTest.cpp
)
set(CORVANE_TEST_LIBS_core)
