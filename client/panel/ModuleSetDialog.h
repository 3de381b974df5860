#pragma once
// Choosing which modules of the panel body are shown and in which order. Every button writes
// the module table at once and announces it with sig_update_module. It deletes itself when
// closed.
#include "core/LocalDataStore.h"
#include "vantor/BaseWindow.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QListWidget;
class QPushButton;

// One row of the list: a module's id and a check box with its name and show flag.
class ModuleListItem : public QWidget {
    Q_OBJECT
public:
    explicit ModuleListItem(QWidget* parent = nullptr);
    void setModule(int id, bool shown, const QString& name);
    bool isChecked() const;
    int getId() const { return m_id; }
    QCheckBox* checkBox() const { return m_check; }

private:
    int m_id = 0;
    QCheckBox* m_check = nullptr;
};

class ModuleSetDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit ModuleSetDialog(QWidget* parent = nullptr);

    void loadModules();
    QListWidget* list() const { return m_list; }
    ModuleListItem* row(int index) const;

signals:
    void sig_update_module();

public slots:
    void onBtnUp();
    void onBtnDown();
    void onBtnOk();

private:
    // Moves the selected row by `step` (-1 up, +1 down) and writes every row's place.
    void move(int step);
    // Says that the store did not take the change and shows what it holds.
    void notSaved();

    QListWidget* m_list = nullptr;
    QPushButton* m_btnUp = nullptr;
    QPushButton* m_btnDown = nullptr;
    QPushButton* m_btnOk = nullptr;
    // The rows as the table held them at the last load.
    std::vector<StModuleData> m_modules;
};
