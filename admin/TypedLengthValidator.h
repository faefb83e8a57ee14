#pragma once
// Limits what is typed into a line edit to a number of characters (UTF-16 code units, what a column of that length
// holds on every engine), while a longer text set by the program stays whole and can still be shortened by hand. A
// character is taken whole or not at all: input that would leave half of one is refused.
#include <QLineEdit>
#include <QValidator>

namespace Admin {

class TTypedLengthValidator : public QValidator
{
public:
    TTypedLengthValidator(QLineEdit* edit, int maxLength);
    State validate(QString& input, int& position) const override;

private:
    int m_maxLength;
    int m_heldLength = 0;
};

} // namespace Admin
