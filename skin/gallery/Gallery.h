#pragma once
// The gallery shows one top-level window per registered page, in registration order. A page
// registers itself from its own source file with a static initializer:
//     static bool reg = registerGalleryPage("lists", &make);
class QWidget;

using GalleryFactory = QWidget* (*)();

bool registerGalleryPage(const char* name, GalleryFactory make);
