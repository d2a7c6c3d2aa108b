#pragma once

#include <QComboBox>
#include <QList>
#include <QObject>
#include <QPointer>

class QKeyEvent;

namespace harvix {

// Completes an editable combo box's text from the box's own list while the user types,
// and, with AutoAdd on, appends a text confirmed with Enter that the list does not hold
// yet (ignoring letter case). Works only through the box's list, text, selection and key
// events; keeps no list of its own. The box should have Qt's own completer and insert
// policy switched off, so that only this object completes and adds.
class CAutoComplete : public QObject
{
    Q_OBJECT
public:
    explicit CAutoComplete(QObject *parent = nullptr);
    ~CAutoComplete() override;

    bool AutoAdd() const { return mAutoAdd; }
    void setAutoAdd(bool autoAdd) { mAutoAdd = autoAdd; }

    // Binding a box makes this object receive that box's key events, and no longer those
    // of a box bound before; nullptr unbinds.
    QComboBox *LinkedComboBox() const { return mComboBox; }
    void setLinkedComboBox(QComboBox *comboBox);

    // Return or Enter, not held with Ctrl: the key that confirms the typed text.
    static bool IsEnterKey(const QKeyEvent &event);
    // Whether a key inserts a letter, a digit other than the main keyboard's 0, or a
    // punctuation mark, or is a function key: the keys after which the text is completed.
    static bool CompletesAfter(const QKeyEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Index of the first entry after start (-1: from the top, wrapping round) that begins
    // with the text, or equals it when exact; letter case is ignored. -1 when none does.
    int FindString(const QString &text, int start, bool exact) const;
    void ShowDropDown(bool show);
    void keyPress(const QKeyEvent &event);
    void keyUp(const QKeyEvent &event);
    // Keys that reach the open list while the user types.
    bool listKeyEvent(QKeyEvent *event);
    void unbind();

    QPointer<QComboBox> mComboBox;
    QPointer<QObject> mListView;
    bool mAutoAdd = false;
    // Keys whose press inserted something; only their release completes, so that a
    // shortcut released after its Ctrl never does.
    QList<int> mCompletingKeys;
    // The user moved the highlight in the open list with the arrow or page keys.
    bool mListNavigated = false;
};

} // namespace harvix
