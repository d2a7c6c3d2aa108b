#include "mbrowseforfolder.h"
#include "mnativepath.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

// The folder browser is the toolkit's dialog (installed by the tests' main as by the
// programs'): a folder chosen in it comes back as its bytes, a name with "%" in it too (the
// answer travels as a URL), and a cancel gives none.
TEST(FolderDialog, AFolderChosenComesBackAsItsBytes)
{
    TestDir dir;
    const QString folder = dir.mkdir(QStringLiteral("50% off R\u00f3s"));
    for (const bool choose : {true, false}) {
        bool shown = false;
        auto *timer = new QTimer;
        const QDeadlineTimer deadline(20000);
        QObject::connect(timer, &QTimer::timeout, timer, [&, timer, deadline] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog && !deadline.hasExpired())
                return;
            timer->deleteLater();
            timer->stop();
            if (!dialog)
                return;
            shown = true;
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select Folder"));
            if (!choose) {
                dialog->reject();
                return;
            }
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("50% off R\u00f3s"));
            QPushButton *open = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Open);
            ASSERT_NE(open, nullptr);
            open->click();
        });
        timer->start(10);
        const QByteArray answer = BrowseForFolder(nullptr, QStringLiteral("Select Folder"), dir.path());
        EXPECT_TRUE(shown);
        EXPECT_EQ(answer, choose ? NativePath(folder) : QByteArray());
    }
}
