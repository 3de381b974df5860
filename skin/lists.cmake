# Lists, trees, the tab strip and the web view of Vantor.
set(VANTOR_SOURCES_lists
    ${CMAKE_CURRENT_SOURCE_DIR}/QBaseElement.h ${CMAKE_CURRENT_SOURCE_DIR}/QBaseElement.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ElementWalks.h
    ${CMAKE_CURRENT_SOURCE_DIR}/QScrollWidget.h ${CMAKE_CURRENT_SOURCE_DIR}/QScrollWidget.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/QSkinList.h ${CMAKE_CURRENT_SOURCE_DIR}/QSkinList.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/QSkinTree.h ${CMAKE_CURRENT_SOURCE_DIR}/QSkinTree.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/HeadPictureCache.h ${CMAKE_CURRENT_SOURCE_DIR}/HeadPictureCache.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/QQTreeItem.h ${CMAKE_CURRENT_SOURCE_DIR}/QQTreeItem.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/QQTree.h ${CMAKE_CURRENT_SOURCE_DIR}/QQTree.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/QSkinListTemp.h ${CMAKE_CURRENT_SOURCE_DIR}/QSkinListTemp.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/QQTab.h ${CMAKE_CURRENT_SOURCE_DIR}/QQTab.cpp)
set(VANTOR_RESOURCES_lists ${CMAKE_CURRENT_SOURCE_DIR}/../assets/skin/lists.qrc)
set(VANTOR_TESTS_lists
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/ListsTestSupport.h
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/ScrollBasesTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/SkinListTreeTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/QQTreeTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/QQTabTest.cpp)

if(TARGET Qt5::WebKitWidgets)
    list(APPEND VANTOR_SOURCES_lists
        ${CMAKE_CURRENT_SOURCE_DIR}/QSkinWebView.h ${CMAKE_CURRENT_SOURCE_DIR}/QSkinWebView.cpp)
    list(APPEND VANTOR_TESTS_lists ${CMAKE_CURRENT_SOURCE_DIR}/tests/QSkinWebViewTest.cpp)
endif()

# The gallery's pages come with its main program (window part); the avatars and tab pictures
# are compiled into the gallery only.
set(VANTOR_GALLERY_lists)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/gallery/Gallery.h AND TARGET Qt5::WebKitWidgets)
    qt5_add_resources(VANTOR_GALLERY_lists ${CMAKE_CURRENT_SOURCE_DIR}/../assets/skin/lists_gallery.qrc)
    list(APPEND VANTOR_GALLERY_lists ${CMAKE_CURRENT_SOURCE_DIR}/gallery/ListsGallery.cpp)
endif()
