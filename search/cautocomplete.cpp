#include "cautocomplete.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace harvix {

CAutoComplete::CAutoComplete(QObject *parent)
    : QObject(parent)
{
}

CAutoComplete::~CAutoComplete()
{
    unbind();
}

void CAutoComplete::setLinkedComboBox(QComboBox *comboBox)
{
    unbind();
    mComboBox = comboBox;
    if (comboBox == nullptr)
        return;
    comboBox->installEventFilter(this);
    // Opening the list moves the keyboard to it: the keys the user goes on typing arrive
    // there and are handed back to the box.
    mListView = comboBox->view();
    mListView->installEventFilter(this);
}

void CAutoComplete::unbind()
{
    if (mComboBox)
        mComboBox->removeEventFilter(this);
    if (mListView)
        mListView->removeEventFilter(this);
    mComboBox = nullptr;
    mListView = nullptr;
    mCompletingKeys.clear();
}

bool CAutoComplete::IsEnterKey(const QKeyEvent &event)
{
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
           && !(event.modifiers() & Qt::ControlModifier);
}

bool CAutoComplete::CompletesAfter(const QKeyEvent &event)
{
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const int key = event.key();
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return true;
    // Every other key from Escape on (editing, navigation, modifiers, dead keys, media
    // keys) inserts no character.
    if (key >= Qt::Key_Escape || key <= Qt::Key_Space)
        return false;
    if (key == Qt::Key_0)
        return (event.modifiers() & Qt::KeypadModifier) != 0;
    return true;
}

int CAutoComplete::FindString(const QString &text, int start, bool exact) const
{
    if (!mComboBox)
        return -1;
    const QAbstractItemModel *model = mComboBox->model();
    const int count = mComboBox->count();
    if (count == 0)
        return -1;
    const int first = (start < 0 || start >= count - 1) ? 0 : start + 1;
    const Qt::MatchFlags flags = (exact ? Qt::MatchFixedString : Qt::MatchStartsWith) | Qt::MatchWrap;
    const QModelIndexList found =
        model->match(model->index(first, mComboBox->modelColumn(), mComboBox->rootModelIndex()),
                     Qt::DisplayRole, text, 1, flags);
    return found.isEmpty() ? -1 : found.first().row();
}

void CAutoComplete::ShowDropDown(bool show)
{
    if (!mComboBox || mComboBox->view()->isVisible() == show)
        return;
    if (show)
        mComboBox->showPopup();
    else
        mComboBox->hidePopup();
}

void CAutoComplete::keyPress(const QKeyEvent &event)
{
    if (CompletesAfter(event)) {
        if (!mCompletingKeys.contains(event.key()))
            mCompletingKeys.append(event.key());
    } else {
        mCompletingKeys.removeAll(event.key());
    }

    if (!mAutoAdd || !IsEnterKey(event))
        return;
    const QString text = mComboBox->currentText();
    if (FindString(text, -1, true) < 0)
        mComboBox->addItem(text);
}

void CAutoComplete::keyUp(const QKeyEvent &event)
{
    if (!mCompletingKeys.removeOne(event.key()))
        return;
    QLineEdit *edit = mComboBox->lineEdit();
    if (edit == nullptr)
        return;
    const QString typed = edit->text();
    const int index = FindString(typed, -1, false);
    if (index >= 0) {
        mListNavigated = false;
        ShowDropDown(true);
        mComboBox->view()->setCurrentIndex(
            mComboBox->model()->index(index, mComboBox->modelColumn(), mComboBox->rootModelIndex()));
        const QString entry = mComboBox->itemText(index);
        edit->setText(entry);
        const int start = static_cast<int>(typed.size());
        edit->setSelection(start, static_cast<int>(entry.size()) - start);
        return;
    }

    // Closing the list must leave the text, the caret and the selection as they were,
    // including the side the caret is on.
    const int cursor = edit->cursorPosition();
    int anchor = cursor;
    if (edit->hasSelectedText()) {
        const int start = edit->selectionStart();
        anchor = (cursor == start) ? start + static_cast<int>(edit->selectedText().size()) : start;
    }
    ShowDropDown(false);
    if (edit->text() != typed)
        edit->setText(typed);
    if (anchor == cursor)
        edit->setCursorPosition(cursor);
    else
        edit->setSelection(anchor, cursor - anchor);
}

bool CAutoComplete::listKeyEvent(QKeyEvent *event)
{
    const int key = event->key();
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // The list moves its highlight (or, with Alt+Down, closes).
        if (event->type() == QEvent::KeyPress)
            mListNavigated = true;
        return false;
    case Qt::Key_Escape:
    case Qt::Key_F4:
        return false; // the list closes itself
    default:
        break;
    }
    const bool enter = IsEnterKey(*event);
    if (event->type() == QEvent::ShortcutOverride)
        return enter; // keeps the list from taking Enter as a choice of its highlighted entry

    if (event->type() == QEvent::KeyPress
        && (enter || key == Qt::Key_Tab || key == Qt::Key_Backtab)) {
        // Enter after moving the highlight takes the highlighted entry, as a click would;
        // otherwise the text stays exactly as typed.
        const QModelIndex highlighted = mComboBox->view()->currentIndex();
        if (enter && mListNavigated && highlighted.isValid())
            mComboBox->lineEdit()->setText(highlighted.data(Qt::DisplayRole).toString());
        mComboBox->hidePopup();
    }
    QKeyEvent copy(event->type(), key, event->modifiers(), event->nativeScanCode(),
                   event->nativeVirtualKey(), event->nativeModifiers(), event->text(),
                   event->isAutoRepeat(), event->count());
    QCoreApplication::sendEvent(mComboBox, &copy);
    return true;
}

bool CAutoComplete::eventFilter(QObject *watched, QEvent *event)
{
    // Only key events matter. The type is checked before the box is looked at: the box's
    // children send other events while the box is being destroyed, when it is no longer a
    // QComboBox.
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    if (!mComboBox)
        return false;
    auto *keyEvent = static_cast<QKeyEvent *>(event);
    if (watched == mListView && mListView)
        return mComboBox->view()->isVisible() && listKeyEvent(keyEvent);
    if (watched != mComboBox)
        return false;
    // The key is never consumed: the box and its other handlers see it too.
    if (type == QEvent::KeyPress)
        keyPress(*keyEvent);
    else if (type == QEvent::KeyRelease)
        keyUp(*keyEvent);
    return false;
}

} // namespace harvix
