#pragma once
// The frameless skinned dialog from which the client's windows derive: a 34-pixel blue caption
// strip with a bold title and minimise, maximise and close picture buttons, a background
// colour and optional pictures, corners rounded by a window mask, a fade in at construction
// and a fade out through the close button, a drop shadow, moving by dragging the surface,
// optional resizing by the border, and an anchor layout for its own and derived controls.
// It deletes itself when closed.
#include "vantor/QResizeHelper.h"

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <memory>

class QLabel;
class QPushButton;
class QPropertyAnimation;
class NcFramelessHelper;
class QSkinShadow;

class BaseWindow : public QDialog {
    Q_OBJECT
public:
    explicit BaseWindow(QWidget* parent = nullptr, bool showMax = false,
                        const QColor& titleTextCol = QColor(80, 80, 80));
    ~BaseWindow() override;

    static constexpr int kCaptionHeight = 34;
    static constexpr int kFadeMs = 200;

    int getCaptionHeight() const { return kCaptionHeight; }
    void setWindowTitle(const QString& title);
    void setTitleTextCol(const QColor& col);
    void setWindowFlags(Qt::WindowFlags flags);
    void hideTop();
    // Hidden, the caption strip goes and the caption buttons turn dark for a light header.
    void showTitle(bool show);
    void showMinBtn(bool show);
    // The maximise button's visibility is fixed by the constructor; this changes nothing.
    void showMaxBtn(bool show);
    void resizeEnable(bool enable);
    bool isMouseIn() const;
    // The stretched background picture and the unscaled one drawn over it at the top left.
    void setBg(const QString& path);
    void setBg2(const QString& path);
    const QImage& background() const { return m_bg; }
    // The background pictures (drawn for the first skin) take the chosen skin's colour, now
    // and whenever the skin changes: the window's header then matches the skin.
    void setBgFollowsSkin(bool follows);
    void setBgColor(const QColor& col) { m_bgColor = col; }

    QSkinShadow* shadow() const { return m_shadow.get(); }
    // The colour the title text is drawn in: the one given where it stands out from the
    // skin's caption colour (SkinTheme::kTitleContrast), else white.
    QColor titleTextColour() const;
    // A parentless window that nobody placed before its first show is placed by
    // WindowPlacement: cascaded from the last window of its class.
    void setVisible(bool visible) override;
    // The skin (SkinTheme) changed: repaints the caption strip; windows with skin pictures of
    // their own take the new ones.
    virtual void applySkin();

signals:
    void sig_clickmax();
    void sig_close();

public slots:
    virtual void onCloseWin();
    virtual void onMinWin();
    void onMaxWin();
    void centerWindow();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    QResizeHelper resizeHelper;

private:
    void applyStyleSheet();
    void updateMask();
    void refreshTitle();
    void loadBackgrounds();

    QLabel* m_title = nullptr;
    QPushButton* m_btnClose = nullptr;
    QPushButton* m_btnMin = nullptr;
    QPushButton* m_btnMax = nullptr;
    QString m_bgPath;
    QString m_bg2Path;
    bool m_bgFollowsSkin = false;
    QImage m_bg; // shared with every window showing it (SkinTheme::skinnedPicture)
    QImage m_bg2;
    QColor m_bgColor{250, 250, 250};
    QColor m_titleCol{80, 80, 80};
    QRect m_normalGeometry;
    std::unique_ptr<NcFramelessHelper> m_frameless;
    std::unique_ptr<QSkinShadow> m_shadow;
    // Set while the close fade runs: a second press of close must not start another.
    QPropertyAnimation* m_closeFade = nullptr;
};
