#include "TableCellEditor.h"

#include "DateFormat.h"
#include "HandlerGuard.h"
#include "SevantoErrors.h"
#include "TableModel.h"
#include "TypedLengthValidator.h"

#include <QLineEdit>

namespace Admin {

namespace {
const char* const ShownTextProperty = "sevantoShownText";
}

TTableCellEditor::TTableCellEditor(const TTableModel& model, QObject* parent) : QStyledItemDelegate(parent), m_model(model)
{
}

QWidget* TTableCellEditor::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    const TExportColumn& column = m_model.Columns().at(index.column()).Export;
    const bool text = column.Kind == TExportColumn::Type::Text || column.Kind == TExportColumn::Type::Char;
    if (text && column.MaxLength > 0)
        edit->setValidator(new TTypedLengthValidator(edit, column.MaxLength));
    return edit;
}

void TTableCellEditor::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QVariant value = index.data(Qt::EditRole);
    auto* edit = static_cast<QLineEdit*>(editor);
    if (value.metaType().id() == QMetaType::QDateTime)
        edit->setText(DateTimeToStr(value.toDateTime()));
    else
        edit->setText(value.toString());
    edit->setProperty(ShownTextProperty, edit->text());
}

void TTableCellEditor::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    const QString text = static_cast<QLineEdit*>(editor)->text();
    // An editor closed as it was opened changes nothing: the text shown is not always the value (a date-time
    // shows no milliseconds, a two-digit year reads back in another century), so it must not be read back.
    if (text == editor->property(ShownTextProperty).toString())
        return;
    // Called from the grid's own event handling: a refused text goes to the general handler, which shows it.
    Guarded([&] {
        QVariant value = text;
        switch (m_model.Columns().at(index.column()).Export.Kind) {
        case TExportColumn::Type::DateTime:
            value = text.trimmed().isEmpty() ? QVariant() : QVariant(StrToDateTime(text));
            break;
        case TExportColumn::Type::Integer:
            if (!text.trimmed().isEmpty()) {
                bool ok = false;
                value = text.trimmed().toLongLong(&ok);
                if (!ok)
                    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
            } else {
                value = QVariant();
            }
            break;
        case TExportColumn::Type::Text:
        case TExportColumn::Type::Char:
            break;
        }
        model->setData(index, value, Qt::EditRole);
    });
}

} // namespace Admin
