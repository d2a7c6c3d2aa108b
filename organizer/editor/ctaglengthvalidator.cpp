/*
 * Measures text by encoding it into each code page with the byte limit and checking whether every
 * character was taken. validate trims the characters before the cursor until the rest fits.
 */
#include "ctaglengthvalidator.h"

CTagLengthValidator::CTagLengthValidator(CodePageId codePage, int limit, QObject *parent)
    : QValidator(parent), mCodePages{codePage}, mLimit(limit)
{
}

bool CTagLengthValidator::fits(const QString &text) const
{
    if (mLimit < 0)
        return true;
    for (CodePageId codePage : mCodePages) {
        qsizetype taken = 0;
        EncodeCodePage(codePage, text, mLimit, &taken);
        // Fewer characters taken than the text holds means the limit cut it off in this code page.
        if (taken != text.size())
            return false;
    }
    return true;
}

QValidator::State CTagLengthValidator::validate(QString &input, int &pos) const
{
    if (fits(input))
        return Acceptable;
    QString kept = input;
    int cursor = pos;
    while (cursor > 0 && !fits(kept)) {
        // A surrogate pair is removed together, so no half character is left behind.
        const int units = cursor > 1 && kept[cursor - 1].isLowSurrogate() && kept[cursor - 2].isHighSurrogate() ? 2 : 1;
        kept.remove(cursor - units, units);
        cursor -= units;
    }
    // At the start of the text with it still too long, the part after the cursor alone exceeds the
    // limit and the input is refused.
    if (!fits(kept))
        return Invalid;
    input = kept;
    pos = cursor;
    return Acceptable;
}
