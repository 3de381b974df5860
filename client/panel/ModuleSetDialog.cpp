/*
 * Lists the enabled modules from LocalDataStore as check-box rows, each row holding its module id.
 * Save writes every row's box and its 1-based place. Up and down rewrite the places of all rows at
 * once and then reload the list from the store. A failed write shows a notice and reloads. Every
 * button ends with sig_update_module, whether or not the store took the change.
 */
#include "panel/ModuleSetDialog.h"

#include "core/QSkinMessageBox.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>

ModuleListItem::ModuleListItem(QWidget* parent) : QWidget(parent) {
    resize(100, 25);
    setMinimumSize(100, 25);
    m_check = new QCheckBox(this);
    m_check->setGeometry(30, 4, 68, 15);
}

void ModuleListItem::setModule(int id, bool shown, const QString& name) {
    m_id = id;
    m_check->setText(name);
    m_check->setChecked(shown);
}

bool ModuleListItem::isChecked() const {
    return m_check->isChecked();
}

ModuleSetDialog::ModuleSetDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    resize(300, 250);
    setWindowTitle(QStringLiteral("面板功能设置"));
    m_list = new QListWidget(this);
    m_list->setViewMode(QListView::ListMode);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setStyleSheet(QStringLiteral(" border: 1px solid #cccccc;"));
    m_list->setGeometry(20, 60, 150, 160);
    m_btnUp = new QPushButton(QStringLiteral("上移"), this);
    m_btnDown = new QPushButton(QStringLiteral("下移"), this);
    m_btnOk = new QPushButton(QStringLiteral("保存"), this);
    int y = 70;
    for (QPushButton* button : {m_btnUp, m_btnDown, m_btnOk}) {
        button->setObjectName(QStringLiteral("btnNormal"));
        button->setGeometry(200, y, 64, 25);
        y += 50;
    }
    connect(m_btnUp, &QPushButton::clicked, this, &ModuleSetDialog::onBtnUp);
    connect(m_btnDown, &QPushButton::clicked, this, &ModuleSetDialog::onBtnDown);
    connect(m_btnOk, &QPushButton::clicked, this, &ModuleSetDialog::onBtnOk);
    loadModules();
}

void ModuleSetDialog::loadModules() {
    m_list->clear();
    m_modules.clear();
    // m_modules is refilled together with the list, so move() can index both by the same row
    // number.
    LocalDataStore::instance()->getEnabledModules(m_modules);
    for (const StModuleData& module : m_modules) {
        // Rows are made without a parent; setItemWidget hands them to the list, and the item's
        // size hint takes the row's 100 x 25.
        auto* row = new ModuleListItem;
        row->setModule(module.id, module.show, module.name);
        auto* item = new QListWidgetItem(m_list);
        item->setSizeHint(row->size());
        m_list->setItemWidget(item, row);
    }
}

ModuleListItem* ModuleSetDialog::row(int index) const {
    QListWidgetItem* item = m_list->item(index);
    // Gives null for an index outside the list, or for a row whose widget is not a ModuleListItem.
    return item ? qobject_cast<ModuleListItem*>(m_list->itemWidget(item)) : nullptr;
}

void ModuleSetDialog::onBtnOk() {
    bool saved = true;
    for (int i = 0; i < m_list->count(); ++i) {
        if (ModuleListItem* r = row(i))
            saved = LocalDataStore::instance()->setModuleShow(r->getId(), r->isChecked(), i + 1) && saved;
    }
    if (!saved)
        notSaved();
    // This is emitted even after a failed save, so listeners reload from whatever the store now
    // holds.
    emit sig_update_module();
}

void ModuleSetDialog::notSaved() {
    QSkinMessageBox::showModal(
        QStringLiteral("保存失败!本地数据文件无法写入(磁盘已满或文件只读),这次的改动没有保存。"),
        eMessageBoxNotice);
    loadModules();
}

void ModuleSetDialog::onBtnUp() {
    move(-1);
}

void ModuleSetDialog::onBtnDown() {
    move(+1);
}

void ModuleSetDialog::move(int step) {
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return;
    // Single selection makes the first selected row the only one.
    const int from = m_list->row(selected.first());
    const int to = from + step;
    const int count = m_list->count();
    // A move off either end is ignored. So is any move while the list and m_modules differ in
    // length, because the loop below indexes both by row.
    if (to < 0 || to >= count || count != static_cast<int>(m_modules.size()))
        return;
    // Every row is written with its place 1..n, so that stored orders with gaps or repeats
    // cannot send the two moved rows past their neighbours. Only the two moved rows take their
    // box as shown; the others keep what the table holds.
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        order[static_cast<std::size_t>(i)] = i;
    // Example with four rows, moving row 1 down: order becomes 0,2,1,3. Module 2 is written with
    // place 2 and module 1 with place 3, while modules 0 and 3 keep places 1 and 4.
    std::swap(order[static_cast<std::size_t>(from)], order[static_cast<std::size_t>(to)]);
    bool saved = true;
    for (int place = 0; place < count; ++place) {
        const int index = order[static_cast<std::size_t>(place)];
        const StModuleData& module = m_modules[static_cast<std::size_t>(index)];
        const bool moved = index == from || index == to;
        // An unsaved tick carries over only for the two moved rows. Ticks changed on other rows
        // give way to the stored flag when the list reloads.
        const bool shown = moved && row(index) ? row(index)->isChecked() : module.show;
        saved = LocalDataStore::instance()->setModuleShow(module.id, shown, place + 1) && saved;
    }
    if (saved)
        loadModules();
    else
        notSaved();
    emit sig_update_module();
}
