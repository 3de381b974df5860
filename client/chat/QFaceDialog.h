#pragma once
// The pop-up grid of emoticons above a chat window's face button: every picture of the Face
// folder, 16 to a row, the one under the pointer outlined in red; a click reports its path.
#include <QDialog>
#include <QImage>
#include <QMap>
#include <QRect>

struct FaceItem {
    int id = 0;
    QString path;
    QImage image;
    bool hover = false;
    QRect cell;
    QRect icon;
};

class QFaceDialog : public QDialog {
    Q_OBJECT
public:
    explicit QFaceDialog(QWidget* parent = nullptr);

    // Every picture file (gif, png, jpg, jpeg, any letter case) of the folder and its
    // sub-folders, links left out, sorted by path so the grid is the same on every machine.
    static QStringList listFaceFiles(const QString& folder);
    // The columns of the grid for `count` icons: at most 16 a row, the rows filled evenly
    // (17 icons: two rows of 9 and 8, not 16 and 1).
    static int gridColumns(int count);
    const QMap<int, FaceItem>& items() const { return m_items; }

signals:
    void faceClicked(QString path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QMap<int, FaceItem> m_items;
};
