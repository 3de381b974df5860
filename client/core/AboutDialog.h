#pragma once
// The product name with the installed version, and the product text from the forum's server
// configuration, as the session held them when the window was built.
#include "vantor/BaseWindow.h"

class AboutDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};
