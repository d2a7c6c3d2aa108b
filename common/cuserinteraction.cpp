/*
 * Keeps one process-wide atomic pointer to the installed implementation, and falls back to a
 * built-in instance whose answers never reach a person.
 */
#include "cuserinteraction.h"

#include <QtGlobal>

#include <atomic>
#include <chrono>

namespace {
std::atomic<CUserInteraction *> &installed()
{
    // Null until SetUserInteraction installs one; it is atomic so any thread may read it while
    // another swaps it.
    static std::atomic<CUserInteraction *> interaction{nullptr};
    return interaction;
}
} // namespace

CUserInteraction::~CUserInteraction() = default;

std::optional<SaveDialogAnswer> CUserInteraction::askSaveFile(const SaveDialogRequest &)
{
    return std::nullopt;
}

void CUserInteraction::showMessage(QWidget *, const ShownMessage &message)
{
    qWarning("%s: %s", qUtf8Printable(message.title), qUtf8Printable(message.text));
}

bool CUserInteraction::askQuestion(QWidget *, const ShownMessage &question)
{
    qWarning("%s: %s (answered no)", qUtf8Printable(question.title), qUtf8Printable(question.text));
    return false;
}

QByteArray CUserInteraction::askFolder(QWidget *, const QString &, const QString &)
{
    return QByteArray();
}

QString CUserInteraction::askProgram(QWidget *, const QString &, const QString &)
{
    return QString();
}

void CUserInteraction::showPopup(QMenu *, const QPoint &)
{
}

std::uint32_t CUserInteraction::tickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Keeps the low 32 bits of milliseconds since the steady clock's epoch, which is why
    // CStopwatch subtracts with wrapping.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

bool CUserInteraction::hasTray()
{
    return false;
}

CUserInteraction &UserInteraction()
{
    static CUserInteraction builtIn;
    CUserInteraction *interaction = installed().load(std::memory_order_acquire);
    // The built-in instance is made on the first call and lives until the process exits.
    return interaction ? *interaction : builtIn;
}

CUserInteraction *SetUserInteraction(CUserInteraction *interaction)
{
    // Returns the previous pointer, so a caller such as CInstalledInteraction can put it back.
    return installed().exchange(interaction, std::memory_order_acq_rel);
}
