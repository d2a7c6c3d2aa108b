#include "ctagwriter.h"

// Placeholder until the writer lands.
TagWriteResult WriteTags(const TagWriteRequest &)
{
    TagWriteResult result;
    result.error = QStringLiteral("not written");
    return result;
}

TagWriteResult RestoreTagBytes(const TagRestoreRequest &)
{
    TagWriteResult result;
    result.error = QStringLiteral("not written");
    return result;
}
