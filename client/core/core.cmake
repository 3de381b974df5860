# Client core: settings, session and forum addresses, local database, XML replies,
# the forum request and image services.
set(_core ${CMAKE_CURRENT_LIST_DIR})
set(CORVANE_SOURCES_core
    ${_core}/PlatformQt.h
    ${_core}/TextEncodings.h ${_core}/TextEncodings.cpp
    ${_core}/OmbreyEx.h ${_core}/OmbreyEx.cpp
    ${_core}/ClientSettings.h ${_core}/ClientSettings.cpp
    ${_core}/BrowserOpen.h ${_core}/BrowserOpen.cpp
    ${_core}/SessionInfo.h ${_core}/SessionInfo.cpp
    ${_core}/LocalDataStore.h ${_core}/LocalDataStore.cpp
    ${_core}/WebTypes.h ${_core}/ServiceThread.h ${_core}/ServiceThread.cpp
    ${_core}/WebServicesTempDialog.h ${_core}/WebServicesTempDialog.cpp
    ${_core}/WebServices.h ${_core}/WebServices.cpp
    ${_core}/ImgServices.h ${_core}/ImgServices.cpp
)
set(CORVANE_TESTS_core
    ${_core}/tests/TextEncodingsTest.cpp
    ${_core}/tests/ClientSettingsTest.cpp
    ${_core}/tests/SessionInfoTest.cpp
    ${_core}/tests/LocalDataStoreTest.cpp
)
# The service tests talk to the forum stand-in.
if(TARGET ForumStandIn)
    list(APPEND CORVANE_TESTS_core ${_core}/tests/ServiceFixture.h ${_core}/tests/WebServicesTest.cpp
        ${_core}/tests/ImgServicesTest.cpp)
    set(CORVANE_TEST_LIBS_core ForumStandIn)
endif()
