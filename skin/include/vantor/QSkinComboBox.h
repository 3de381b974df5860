#pragma once
// Editable combo box whose drop-down rows show a picture, a text and a delete button, as the
// login window lists the accounts saved on the machine. A click on a row puts its text into
// the edit field; a row's delete button asks the owner to forget the entry, and the owner
// removes the row with delItem.
#include <QComboBox>
#include <QListWidget>
#include <QWidget>

class QLabel;
class QSkinButton;

// The widget of one drop-down row (100 x 40).
class QSkinComboListItem : public QWidget {
    Q_OBJECT
public:
    explicit QSkinComboListItem(QWidget* parent = nullptr);

    void setRow(const QString& text, const QString& picture, const QString& delPicture);
    QString text() const;
    QSkinButton* delButton() const { return m_btnDel; }

signals:
    void sig_del(int id, QString text);

public slots:
    void onBtnDel();
    void setId(int id) { m_id = id; }
    int getId() const { return m_id; }

private:
    QLabel* m_picture;
    QLabel* m_text;
    QSkinButton* m_btnDel;
    int m_id = 0;
};

// The pop-up view and model of QSkinComboBox.
class QSkinComboList : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kIdRole = Qt::UserRole + 1;

    explicit QSkinComboList(QWidget* parent = nullptr);

    void addItem(int id, const QString& text, const QString& picture, const QString& delPicture);
    // Takes out and frees the first row with that identifier, widget included.
    void delItem(int id);
    QString getItemText(int row) const;

signals:
    void sig_del(int id, QString text);
    void sig_item_clicked(QString text);

public slots:
    void onBtnDel(int id, QString text);
    void onItemClicked(QListWidgetItem* item);
    void onItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
};

class QSkinComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit QSkinComboBox(QWidget* parent = nullptr);

    void addSkinItem(const QString& text, const QString& picture, const QString& delPicture);
    void delItem(int id);
    QSkinComboList* list() const { return m_list; }

signals:
    void sig_del(int id, QString text);
    void sig_item_clicked(QString text);

public slots:
    void onBtnDel(int id, QString text);
    void onItemClicked(QString text);

private:
    QSkinComboList* m_list;
};
