/*
 * Checks each edit: an unpaired surrogate is refused, and a text longer than the limit is accepted
 * only while it is no longer than what the edit held before this change.
 */
#include "TypedLengthValidator.h"

namespace Admin {

TTypedLengthValidator::TTypedLengthValidator(QLineEdit* edit, int maxLength) : QValidator(edit), m_maxLength(maxLength)
{
    // The length the edit holds now, whoever set it.
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { m_heldLength = int(text.size()); });
}

QValidator::State TTypedLengthValidator::validate(QString& input, int&) const
{
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        if (c.isHighSurrogate() && i + 1 < input.size() && input.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return Invalid;
    }
    // Example: limit 10, program sets 25 characters; deleting one gives 24 ≤ 25, accepted; typing
    // back to 25 is then refused.
    return input.size() <= m_maxLength || input.size() <= m_heldLength ? Acceptable : Invalid;
}

} // namespace Admin
