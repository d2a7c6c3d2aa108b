/*
 * Drives CAutoComplete linked to an editable QComboBox with key events from QTest and checks the
 * box's text, selection, caret, open list and entries afterwards. Box builds and shows the combo
 * box in a host widget so it has focus and its list can open. Each test makes a Box, sets autoAdd,
 * links the box with setLinkedComboBox, seeds text and then sends keys. A table of cases runs
 * through one parameterized test. Separate tests send keys to the open list once it has taken
 * them, press Enter in that list, and relink from one box to another.
 */
#include "cautocomplete.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <memory>

using harvix::CAutoComplete;

namespace {

// An editable box set up as the keyword box is: no completer or insert policy of its own.
class Box
{
public:
    // The missing completer and the NoInsert policy leave completing and adding to CAutoComplete
    // alone; index -1 starts the box with empty text rather than the first entry, and show and
    // setFocus let the key events arrive.
    explicit Box(const QStringList &entries)
    {
        mHost.resize(300, 80);
        box = new QComboBox(&mHost);
        box->setEditable(true);
        box->setCompleter(nullptr);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->addItems(entries);
        box->setCurrentIndex(-1);
        mHost.show();
        box->setFocus();
    }
    // An open list is closed before the box and its host are destroyed.
    ~Box()
    {
        if (box->view()->isVisible())
            box->hidePopup();
    }
    QLineEdit *edit() const { return box->lineEdit(); }
    // The list counts as open while the box's popup view is visible.
    bool listOpen() const { return box->view()->isVisible(); }
    QStringList entries() const
    {
        QStringList list;
        for (int i = 0; i < box->count(); ++i)
            list.append(box->itemText(i));
        return list;
    }
    // Puts text into the box without any key, caret at the end.
    void seed(const QString &text) const { edit()->setText(text); }

    // Owned by mHost as its parent and deleted with it.
    QComboBox *box = nullptr;

private:
    QWidget mHost;
};

// Where a key goes while the list is open: Qt hands it to the open list, not to the box.
QWidget *openList()
{
    QWidget *popup = QApplication::activePopupWidget();
    if (popup == nullptr)
        return nullptr;
    // Prefers the widget focused inside the popup, falling back to the popup itself.
    return popup->focusWidget() ? popup->focusWidget() : popup;
}

struct CompletionCase
{
    // Becomes the test's name through the generator at INSTANTIATE_TEST_SUITE_P, so it may hold
    // only letters, digits and underscores.
    const char *name;
    QStringList entries;
    bool autoAdd;
    QString seed;                               // text in the box before the keys
    std::function<void(QComboBox *)> keys;      // what the user does
    QString text;                               // then: the box's text,
    QString selected;                           // its selected part,
    int cursor;                                 // the caret,
    bool listOpen;                              // whether the list is open,
    QStringList entriesAfter;                   // and the list's entries
};

// Lets gtest print a failing case by its name instead of dumping its bytes.
void PrintTo(const CompletionCase &c, std::ostream *os) { *os << c.name; }

// Both entries begin with "ab" regardless of case, and their order decides which one completes.
const QStringList kAb{"Abcde", "abx"};

// Sends one key click for each character of text.
void typed(QComboBox *box, const char *text) { QTest::keyClicks(box, QLatin1String(text)); }

// Traces: typing "a" then "b" matches both entries regardless of case, and the first one, "Abcde",
// wins, taking its case and selecting the tail "cde" with the caret at 5. Typing "x" next replaces
// that tail and gives "abx" from the second entry, while "q" matches nothing, so "Abq" stays with
// the list closed. Backspace and Delete remove the tail without completing again. The main
// keyboard's 0 and Space do not complete, but keypad 0, 1, punctuation and F2 do. Enter adds new
// text at the end only with autoAdd and only when no entry differs from it by case alone.
const CompletionCase kCases[] = {
    {"TheFirstEntryInListOrderWins", kAb, true, "",
     [](QComboBox *b) { typed(b, "a"); typed(b, "b"); }, "Abcde", "cde", 5, true, kAb},
    {"ATypedCharacterReplacesTheCompletedTail", kAb, true, "",
     [](QComboBox *b) { typed(b, "abx"); }, "abx", "", 3, true, kAb},
    {"NothingContinuesTheTextSoTheListClosesAndTextAndCaretStay", kAb, true, "",
     [](QComboBox *b) { typed(b, "abq"); }, "Abq", "", 3, false, kAb},
    {"NoMatchKeepsACaretInTheMiddle", kAb, true, "zz",
     [](QComboBox *b) { QTest::keyClick(b, Qt::Key_Home); typed(b, "x"); }, "xzz", "", 1, false, kAb},
    {"BackspaceNeverCompletes", kAb, true, "",
     [](QComboBox *b) { typed(b, "ab"); QTest::keyClick(b, Qt::Key_Backspace); }, "Ab", "", 2, true, kAb},
    {"DeleteNeverCompletes", kAb, true, "",
     [](QComboBox *b) { typed(b, "ab"); QTest::keyClick(b, Qt::Key_Delete); }, "Ab", "", 2, true, kAb},
    {"TheMainKeyboardsZeroNeverCompletes", {"a01"}, true, "a",
     [](QComboBox *b) { QTest::keyClick(b, Qt::Key_0); }, "a0", "", 2, false, {"a01"}},
    {"TheKeypadsZeroCompletes", {"a01"}, true, "a",
     [](QComboBox *b) { QTest::keyClick(b, Qt::Key_0, Qt::KeypadModifier); }, "a01", "1", 3, true, {"a01"}},
    {"OneCompletes", {"a1b"}, true, "a",
     [](QComboBox *b) { QTest::keyClick(b, Qt::Key_1); }, "a1b", "b", 3, true, {"a1b"}},
    {"PunctuationCompletes", {"a-b"}, true, "a",
     [](QComboBox *b) { QTest::keyClick(b, Qt::Key_Minus); }, "a-b", "b", 3, true, {"a-b"}},
    {"AFunctionKeyCompletes", kAb, true, "ab",
     [](QComboBox *b) { QTest::keyClick(b, Qt::Key_F2); }, "Abcde", "cde", 5, true, kAb},
    {"SpaceNeverCompletes", {"ab cd"}, true, "ab",
     [](QComboBox *b) { QTest::keyClick(b, Qt::Key_Space); }, "ab ", "", 3, false, {"ab cd"}},
    {"CtrlXNeverCompletesTheEmptiedBox", kAb, true, "abc",
     [](QComboBox *b) { b->lineEdit()->selectAll(); QTest::keyClick(b, Qt::Key_X, Qt::ControlModifier); },
     "", "", 0, false, kAb},
    {"CtrlXReleasedAfterCtrlNeverCompletes", kAb, true, "abc",
     [](QComboBox *b) {
         // The whole text is selected so that the cut leaves the box empty.
         b->lineEdit()->selectAll();
         // Pressed together with Ctrl, but released below with no modifier, as when Ctrl goes up
         // first.
         QTest::keyPress(b, Qt::Key_X, Qt::ControlModifier);
         QTest::keyRelease(b, Qt::Key_X, Qt::NoModifier);
     },
     "", "", 0, false, kAb},
    {"AnEmptyListNeverCompletes", {}, true, "",
     [](QComboBox *b) { typed(b, "ab"); QTest::keyClick(b, Qt::Key_F2); }, "ab", "", 2, false, {}},
    {"EnterAddsANewTextAtTheEnd", kAb, true, "",
     [](QComboBox *b) { typed(b, "zed"); QTest::keyClick(b, Qt::Key_Return); }, "zed", "", 3, false,
     {"Abcde", "abx", "zed"}},
    {"KeypadEnterAddsToo", kAb, true, "zed",
     [](QComboBox *b) { QTest::keyClick(b, Qt::Key_Enter, Qt::KeypadModifier); }, "zed", "", 3, false,
     {"Abcde", "abx", "zed"}},
    {"EnterAddsNoCaseVariant", kAb, true, "ABCDE",
     [](QComboBox *b) { QTest::keyClick(b, Qt::Key_Return); }, "ABCDE", "", 5, false, kAb},
    {"WithoutAutoAddEnterAddsNothing", kAb, false, "zed",
     [](QComboBox *b) { QTest::keyClick(b, Qt::Key_Return); }, "zed", "", 3, false, kAb},
    {"WithoutAutoAddCompletionStillWorks", kAb, false, "",
     [](QComboBox *b) { typed(b, "ab"); }, "Abcde", "cde", 5, true, kAb},
};

// The fixture adds nothing; it only names the parameterized suite.
class Completion : public testing::TestWithParam<CompletionCase>
{
};

// autoAdd is set before the box is linked, and the seed goes in with setText after linking, so the
// only key events are the case's own.
TEST_P(Completion, Keys)
{
    const CompletionCase &c = GetParam();
    Box box(c.entries);
    CAutoComplete complete;
    complete.setAutoAdd(c.autoAdd);
    complete.setLinkedComboBox(box.box);
    box.seed(c.seed);

    c.keys(box.box);

    EXPECT_EQ(box.edit()->text(), c.text);
    EXPECT_EQ(box.edit()->selectedText(), c.selected);
    EXPECT_EQ(box.edit()->cursorPosition(), c.cursor);
    EXPECT_EQ(box.listOpen(), c.listOpen);
    EXPECT_EQ(box.entries(), c.entriesAfter);
}

INSTANTIATE_TEST_SUITE_P(AutoComplete, Completion, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CompletionCase> &param) { return param.param.name; });

TEST(AutoComplete, NoMatchKeepsASelectionAndTheSideOfItsCaret)
{
    Box box({"Abcde"});
    CAutoComplete complete;
    complete.setLinkedComboBox(box.box);
    box.seed(QStringLiteral("xyz"));
    // A start of 3 and a length of -2 select back to position 1, leaving the caret at 1 before the
    // selection.
    box.edit()->setSelection(3, -2); // "yz" selected, caret before it
    QTest::keyClick(box.box, Qt::Key_F2);
    EXPECT_EQ(box.edit()->text(), "xyz");
    EXPECT_EQ(box.edit()->selectedText(), "yz");
    EXPECT_EQ(box.edit()->cursorPosition(), 1);
    EXPECT_FALSE(box.listOpen());
}

// Once the list is open the user's keys reach the list; typing must go on in the box.
TEST(AutoComplete, TypingGoesOnWhileTheListIsOpen)
{
    Box box(kAb);
    CAutoComplete complete;
    complete.setAutoAdd(true);
    complete.setLinkedComboBox(box.box);
    typed(box.box, "ab");
    ASSERT_TRUE(box.listOpen());
    ASSERT_NE(openList(), nullptr);

    // The key goes to the list, yet the box's text changes: after "ab" completed to "Abcde" with
    // "cde" selected, "x" gives "abx", the second entry.
    QTest::keyClick(openList(), Qt::Key_X);
    EXPECT_EQ(box.edit()->text(), "abx");
    EXPECT_TRUE(box.listOpen());
    // Backspace removes the "x" without completing, so the text is left as "ab".
    QTest::keyClick(openList(), Qt::Key_Backspace);
    EXPECT_EQ(box.edit()->text(), "ab");
}

TEST(AutoComplete, EnterInTheOpenListKeepsTheTypedTextAndReachesTheBox)
{
    Box box({"Abcde"});
    CAutoComplete complete;
    complete.setAutoAdd(true);
    complete.setLinkedComboBox(box.box);
    int enters = 0;
    QObject::connect(box.edit(), &QLineEdit::returnPressed, [&] { ++enters; });
    typed(box.box, "ab");
    ASSERT_TRUE(box.listOpen());
    // Removes the selected "cde" and leaves "Ab" without completing again.
    QTest::keyClick(openList(), Qt::Key_Backspace); // removes the completed tail
    ASSERT_EQ(box.edit()->text(), "Ab");

    // Enter in the open list closes it, keeps "Ab" rather than the highlighted "Abcde", adds "Ab"
    // because it is not a case variant of a whole entry, and emits returnPressed once.
    QTest::keyClick(openList(), Qt::Key_Return);
    EXPECT_FALSE(box.listOpen());
    EXPECT_EQ(box.edit()->text(), "Ab") << "the highlighted entry replaced what was typed";
    EXPECT_EQ(box.entries(), QStringList({"Abcde", "Ab"}));
    EXPECT_EQ(enters, 1);
}

TEST(AutoComplete, EnterAfterMovingTheHighlightTakesThatEntry)
{
    Box box(kAb);
    CAutoComplete complete;
    complete.setAutoAdd(true);
    complete.setLinkedComboBox(box.box);
    typed(box.box, "a");
    ASSERT_TRUE(box.listOpen());
    // Moves the highlight from the first entry, "Abcde", to "abx"; Enter then takes "abx", which
    // is already in the list, so nothing is added.
    QTest::keyClick(openList(), Qt::Key_Down);
    QTest::keyClick(openList(), Qt::Key_Return);
    EXPECT_FALSE(box.listOpen());
    EXPECT_EQ(box.edit()->text(), "abx");
    EXPECT_EQ(box.entries(), kAb);
}

TEST(AutoComplete, RebindingLeavesTheOldBox)
{
    Box first(kAb);
    Box second(kAb);
    CAutoComplete complete;
    complete.setAutoAdd(true);
    complete.setLinkedComboBox(first.box);
    // Linking a second box detaches the first: below, "ab" and Enter in the first box neither
    // complete nor add.
    complete.setLinkedComboBox(second.box);
    EXPECT_EQ(complete.LinkedComboBox(), second.box);

    typed(first.box, "ab");
    QTest::keyClick(first.box, Qt::Key_Return);
    EXPECT_EQ(first.edit()->text(), "ab");
    EXPECT_EQ(first.entries(), kAb);

    typed(second.box, "ab");
    EXPECT_EQ(second.edit()->text(), "Abcde");
}

} // namespace
