#pragma once

#include "mcodepage.h"

#include <QList>
#include <QValidator>

// Keeps a text box's text within a tag field: at most a number of bytes once written in
// a code page (a multi-byte character counts all its bytes), in every one of the code
// pages given (songs edited together may differ). Typing a character that would not fit
// is refused; text pasted or set that is too long keeps what fits of it. A limit below 0
// takes any text (a field that only ID3v2 tags hold).
class CTagLengthValidator : public QValidator
{
    Q_OBJECT
public:
    CTagLengthValidator(CodePageId codePage, int limit, QObject *parent = nullptr);

    void setCodePage(CodePageId codePage) { mCodePages = {codePage}; }
    void setCodePages(const QList<CodePageId> &codePages) { mCodePages = codePages; }
    void setLimit(int limit) { mLimit = limit; }
    int limit() const { return mLimit; }

    // Too long: the characters just before the cursor (those typed or pasted last) go,
    // one whole character at a time, until the rest fits.
    State validate(QString &input, int &pos) const override;

private:
    bool fits(const QString &text) const;

    QList<CodePageId> mCodePages;
    int mLimit;
};
