#include "mcommondialog.h"

#include <QFileInfo>

#include <algorithm>

namespace {
// Flag bits the caller may pass; the hook and template bits have no meaning here.
constexpr int kOverwritePrompt = 0x2;
constexpr int kHideReadOnly = 0x4;
constexpr int kHookAndTemplate = 0x20 | 0x40;

struct FilterPair
{
    QString description;
    QString pattern;
};

// "|" and ":" both separate; the list ends at the first empty item (the double NUL that
// ends the converted list), and a description without a pattern is dropped.
QList<FilterPair> parseFilter(const QString &filter)
{
    QString converted = filter;
    converted.replace(QLatin1Char(':'), QLatin1Char('|'));
    const QStringList items = converted.split(QLatin1Char('|'));
    QList<FilterPair> pairs;
    for (qsizetype i = 0; i + 1 < items.size(); i += 2) {
        if (items[i].isEmpty() || items[i + 1].isEmpty())
            break;
        pairs.append({items[i], items[i + 1]});
    }
    return pairs;
}

// Qt's form: "Description (pattern)", patterns separated by blanks rather than ";".
QString nameFilter(const FilterPair &pair)
{
    QString patterns = pair.pattern;
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    const QString tail = QLatin1Char('(') + patterns + QLatin1Char(')');
    if (pair.description.endsWith(tail)) // "M3U Files (*.m3u)" already says it
        return pair.description;
    return pair.description + QLatin1Char(' ') + tail;
}

void clearOutputs(SaveDialogArgs &args)
{
    args.FileName.clear();
    args.FileTitle.clear();
    args.Filter.clear();
    args.FilterIndex = 0;
    args.Flags = 0;
}
} // namespace

bool ShowSaveDialog(SaveDialogArgs &args)
{
    int flags = (args.Flags & ~kHookAndTemplate) | kHideReadOnly;
    if (args.OverwritePrompt)
        flags |= kOverwritePrompt;
    const QList<FilterPair> pairs = parseFilter(args.Filter);

    SaveDialogRequest request;
    request.owner = args.Owner;
    request.title = args.Title;
    request.directory = args.InitialDir;
    request.fileName = args.FileName;
    for (const FilterPair &pair : pairs)
        request.nameFilters.append(nameFilter(pair));
    request.filterIndex = pairs.isEmpty() ? 0 : std::clamp(args.FilterIndex, 1, int(pairs.size()));
    request.defaultSuffix = args.DefaultExt;
    request.confirmOverwrite = (flags & kOverwritePrompt) != 0;

    const std::optional<SaveDialogAnswer> answer = UserInteraction().askSaveFile(request);
    if (!answer || answer->path.isEmpty()) {
        clearOutputs(args);
        return false;
    }
    args.FileName = answer->path;
    args.FileTitle = QFileInfo(answer->path).fileName();
    args.FilterIndex = pairs.isEmpty() ? 0 : std::clamp(answer->filterIndex, 1, int(pairs.size()));
    args.Filter = pairs.isEmpty() ? QString()
                                  : pairs[args.FilterIndex - 1].description + QChar(0)
                                        + pairs[args.FilterIndex - 1].pattern;
    args.Flags = flags;
    return true;
}
