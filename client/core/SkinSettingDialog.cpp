/*
 * Builds the skin settings window: four image buttons in a row, each showing its skin's preview
 * picture and keeping the skin's number as its id.
 */
#include "core/SkinSettingDialog.h"

#include "vantor/QSkinButton.h"

SkinSettingDialog::SkinSettingDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    setObjectName(QStringLiteral("SkinSettingDialog"));
    setWindowTitle(QStringLiteral("皮肤设置"));
    resize(352, 150);
    for (int id = 1; id <= 4; ++id) {
        auto* button = new QSkinButton(this);
        // The buttons sit 84 pixels apart, an 80-pixel button plus a 4-pixel gap, so button 4
        // starts at 262 and ends at 342.
        button->setGeometry(10 + (id - 1) * 84, 50, 80, 80);
        button->setBtnStyle(QSkinButton::ImageFrameStyle);
        button->setImg(QStringLiteral("Skins/main_bg/%1/view.png").arg(id));
        button->setId(id);
        m_skinButtons.append(button);
    }
}
