# Window base and controls of Vantor: the frameless skinned window, its move/resize helper,
# shadow, edge auto-hide and anchor layout, buttons, labels, combo box and pop-up menu.
set(_w ${CMAKE_CURRENT_SOURCE_DIR})
set(VANTOR_SOURCES_window
    ${_w}/Vantor.h ${_w}/Vantor.cpp
    ${_w}/QResizeHelper.h ${_w}/QResizeHelper.cpp
    ${_w}/NcFramelessHelper.h ${_w}/NcFramelessHelper.cpp
    ${_w}/QSkinShadow.h ${_w}/QSkinShadow.cpp
    ${_w}/QQHideHelper.h ${_w}/QQHideHelper.cpp
    ${_w}/BaseWindow.h ${_w}/BaseWindow.cpp
    ${_w}/QSkinButton.h ${_w}/QSkinButton.cpp
    ${_w}/QButtonList.h ${_w}/QButtonList.cpp
    ${_w}/QSkinLabel.h ${_w}/QSkinLabel.cpp
    ${_w}/QSkinComboBox.h ${_w}/QSkinComboBox.cpp
    ${_w}/QSkinMenu.h ${_w}/QSkinMenu.cpp)
# Style sheet and pictures under ":/res/"; the Skins/ and Old/ pictures are files in the
# application folder (assets/Skins, assets/Old).
set(VANTOR_RESOURCES_window ${_w}/../assets/skin/window.qrc)
set(VANTOR_TESTS_window
    ${_w}/tests/WindowTestSupport.h
    ${_w}/tests/ResizeHelperTest.cpp
    ${_w}/tests/FramelessHelperTest.cpp
    ${_w}/tests/BaseWindowTest.cpp
    ${_w}/tests/HideHelperTest.cpp
    ${_w}/tests/ControlsTest.cpp)
set(VANTOR_GALLERY_window
    ${_w}/gallery/Gallery.h
    ${_w}/gallery/main.cpp
    ${_w}/gallery/WindowGallery.cpp)
# The gallery runs from the source assets so it finds Skins/ and Old/ without an install.
get_filename_component(_assets ${_w}/../assets ABSOLUTE)
set_source_files_properties(${_w}/gallery/main.cpp PROPERTIES
    COMPILE_DEFINITIONS "VANTOR_ASSETS_DIR=\"${_assets}\"")
unset(_w)
unset(_assets)
