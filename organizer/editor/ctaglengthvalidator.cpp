#include "ctaglengthvalidator.h"

CTagLengthValidator::CTagLengthValidator(CodePageId codePage, int limit, QObject *parent)
    : QValidator(parent), mCodePage(codePage), mLimit(limit)
{
}

QValidator::State CTagLengthValidator::validate(QString &input, int &pos) const
{
    const auto fits = [this](const QString &text) {
        qsizetype taken = 0;
        EncodeCodePage(mCodePage, text, mLimit, &taken);
        return taken == text.size();
    };
    if (fits(input))
        return Acceptable;
    QString kept = input;
    int cursor = pos;
    while (cursor > 0 && !fits(kept)) {
        const int units = cursor > 1 && kept[cursor - 1].isLowSurrogate() && kept[cursor - 2].isHighSurrogate() ? 2 : 1;
        kept.remove(cursor - units, units);
        cursor -= units;
    }
    if (!fits(kept))
        return Invalid;
    input = kept;
    pos = cursor;
    return Acceptable;
}
