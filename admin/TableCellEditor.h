#pragma once
// The cell editor of the "Policy Tables" grid, the same for a new row as for an existing one: a line edit that takes
// no more characters than the column holds, and a date-time typed as the grid shows it (StrToDateTime). A text that
// is no date-time or no whole number is refused with the conversion's message before anything reaches the row.
#include <QStyledItemDelegate>


namespace Admin {

class TTableModel;

class TTableCellEditor : public QStyledItemDelegate
{
public:
    TTableCellEditor(const TTableModel& model, QObject* parent);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    const TTableModel& m_model;
};

} // namespace Admin
