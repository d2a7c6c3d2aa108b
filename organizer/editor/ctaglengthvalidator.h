#pragma once

#include "mcodepage.h"

#include <QValidator>

// Keeps a text box's text within a tag field: at most a number of bytes once written in
// a code page (a multi-byte character counts all its bytes). Typing a character that
// would not fit is refused; text pasted or set that is too long keeps what fits of it.
class CTagLengthValidator : public QValidator
{
    Q_OBJECT
public:
    CTagLengthValidator(CodePageId codePage, int limit, QObject *parent = nullptr);

    void setCodePage(CodePageId codePage) { mCodePage = codePage; }
    void setLimit(int limit) { mLimit = limit; }
    int limit() const { return mLimit; }

    // Too long: the characters just before the cursor (those typed or pasted last) go,
    // one whole character at a time, until the rest fits.
    State validate(QString &input, int &pos) const override;

private:
    CodePageId mCodePage;
    int mLimit;
};
