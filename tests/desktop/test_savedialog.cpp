/*
 * Drives the real save dialog through ShowSaveDialog and checks the fields it writes back into
 * SaveDialogArgs. ShowSaveDialog blocks in the dialog's own event loop, so each test first arms
 * whenModal, whose polling timer fires inside that loop, finds the active modal window and acts as
 * the user. Nested whenModal calls chain the steps of the overwrite prompt. Afterwards the tests
 * check FileName, FileTitle, FilterIndex, the Filter text and Flags, including how a cancel clears
 * them.
 */
#include "mcommondialog.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {
// Waits (inside the dialog's own event loop) for a modal window of type T and hands it to
// the action once. The generous deadline only guards against a hang.
template <typename T>
void whenModal(std::function<void(T *)> action)
{
    // The timer has no parent; deleteLater frees it once control returns to the event loop, after
    // the lambda has finished.
    auto *timer = new QTimer;
    const QDeadlineTimer deadline(20000);
    // The action is captured by value because whenModal returns before the timer first fires. The
    // timer is the context object, so the connection ends with it.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, action] {
        // Only the top of the modal stack is looked at, so a message box raised over the file
        // dialog is not taken for the file dialog.
        if (auto *window = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->deleteLater();
            timer->stop();
            action(window);
        } else if (deadline.hasExpired()) {
            timer->deleteLater();
            timer->stop();
            // reject is called by name because the window's type is not known here.
            if (QWidget *any = QApplication::activeModalWidget())
                QMetaObject::invokeMethod(any, "reject");
        }
    });
    // Polls every 10 ms, and must be started before the blocking ShowSaveDialog call.
    timer->start(10);
}

void typeName(QFileDialog *dialog, const QString &name)
{
    // An ASSERT failure here returns only from this helper; the calling action goes on.
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
}

// Presses the dialog's Save button, as the user would.
void pressSave(QFileDialog *dialog)
{
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    QPushButton *save = buttons->button(QDialogButtonBox::Save);
    ASSERT_NE(save, nullptr);
    // Save stays disabled while the name box is empty, so this also checks that typeName took
    // effect.
    ASSERT_TRUE(save->isEnabled());
    save->click();
}

// The filter string lists description|pattern pairs. FilterIndex counts from 1: index 1 shows "M3U
// Files (*.m3u)" and index 2 shows "All files (*)".
SaveDialogArgs playlistArgs(const QString &directory)
{
    SaveDialogArgs args;
    args.OverwritePrompt = true;
    args.Filter = QStringLiteral("M3U Files (*.m3u)|*.m3u|All files|*");
    args.FilterIndex = 1;
    args.InitialDir = directory;
    args.Title = QStringLiteral("Save file");
    args.DefaultExt = QStringLiteral("m3u");
    return args;
}
} // namespace

// The real dialog, driven as a user would under the offscreen platform.
TEST(SaveDialogWindow, TypedNameGetsTheDefaultExtension)
{
    TestDir dir;
    SaveDialogArgs args = playlistArgs(dir.path());
    QString shownTitle;
    QString shownFilter;
    whenModal<QFileDialog>([&](QFileDialog *dialog) {
        shownTitle = dialog->windowTitle();
        shownFilter = dialog->selectedNameFilter();
        typeName(dialog, QStringLiteral("party"));
        pressSave(dialog);
    });
    ASSERT_TRUE(ShowSaveDialog(args));
    EXPECT_EQ(shownTitle, "Save file");
    EXPECT_EQ(shownFilter, "M3U Files (*.m3u)");
    EXPECT_EQ(args.FileName, dir.file("party.m3u"));
    EXPECT_EQ(args.FileTitle, "party.m3u");
    EXPECT_EQ(args.FilterIndex, 1);
    // On return, Filter holds only the chosen pair, with a NUL character between its description
    // and its pattern.
    EXPECT_EQ(args.Filter, QStringLiteral("M3U Files (*.m3u)") + QChar(0) + QStringLiteral("*.m3u"));
}

TEST(SaveDialogWindow, OverwritePromptAsksBeforeReplacing)
{
    TestDir dir;
    const QString existing = dir.write("old.m3u", "x");

    // Declining keeps the dialog open; the user then cancels.
    SaveDialogArgs args = playlistArgs(dir.path());
    bool asked = false;
    bool stillOpen = false;
    whenModal<QFileDialog>([&](QFileDialog *dialog) {
        typeName(dialog, QStringLiteral("old.m3u"));
        // This is armed before pressSave, because the click blocks inside the message box's own
        // loop until the box is answered.
        whenModal<QMessageBox>([&, dialog](QMessageBox *box) {
            asked = true;
            box->button(QMessageBox::No)->click();
            // After No, the file dialog becomes the active modal window again; this checks that it
            // is the same dialog and is still visible.
            whenModal<QFileDialog>([&, dialog](QFileDialog *again) {
                stillOpen = again == dialog && again->isVisible();
                again->reject();
            });
        });
        pressSave(dialog);
    });
    EXPECT_FALSE(ShowSaveDialog(args));
    EXPECT_TRUE(asked);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(args.FileName, "");

    // Agreeing returns the existing file's path.
    asked = false;
    args = playlistArgs(dir.path());
    whenModal<QFileDialog>([&](QFileDialog *dialog) {
        typeName(dialog, QStringLiteral("old.m3u"));
        whenModal<QMessageBox>([&](QMessageBox *box) {
            asked = true;
            box->button(QMessageBox::Yes)->click();
        });
        pressSave(dialog);
    });
    ASSERT_TRUE(ShowSaveDialog(args));
    EXPECT_TRUE(asked);
    EXPECT_EQ(args.FileName, existing);

    // With the prompt off, nothing is asked.
    args = playlistArgs(dir.path());
    args.OverwritePrompt = false;
    whenModal<QFileDialog>([&](QFileDialog *dialog) {
        // OverwritePrompt false shows up as the dialog's DontConfirmOverwrite option.
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        typeName(dialog, QStringLiteral("old.m3u"));
        pressSave(dialog);
    });
    ASSERT_TRUE(ShowSaveDialog(args));
    EXPECT_EQ(args.FileName, existing);
}

TEST(SaveDialogWindow, CancelClearsTheOutputs)
{
    TestDir dir;
    SaveDialogArgs args = playlistArgs(dir.path());
    args.FileName = QStringLiteral("start");
    // Inputs set before a cancel show that the cancel resets FileName, Filter, FilterIndex and
    // Flags, not merely leaves them unchanged.
    args.FilterIndex = 2;
    QString shownFilter;
    whenModal<QFileDialog>([&](QFileDialog *dialog) {
        shownFilter = dialog->selectedNameFilter();
        dialog->reject();
    });
    EXPECT_FALSE(ShowSaveDialog(args));
    EXPECT_EQ(shownFilter, "All files (*)");
    EXPECT_EQ(args.FileName, "");
    EXPECT_EQ(args.Filter, "");
    EXPECT_EQ(args.FilterIndex, 0);
    EXPECT_EQ(args.Flags, 0);
}
