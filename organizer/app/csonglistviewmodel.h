#pragma once

#include "csonglistmodel.h"

// The song list's rows as the window shows them: a song whose music folder is missing in
// the palette's disabled text colour, the sorted column's header with its "up" or "down"
// picture. Everything else is CSongListModel's.
class CSongListViewModel : public CSongListModel
{
    Q_OBJECT
public:
    using CSongListModel::CSongListModel;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
};
