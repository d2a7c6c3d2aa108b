/*
 * Turns the base model's plain data into what a view paints: a disabled-text brush as the
 * foreground of songs marked unavailable, and a header's icon key as a picture from the resources.
 */
#include "csonglistviewmodel.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPalette>

QVariant CSongListViewModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::ForegroundRole)
        return CSongListModel::data(index, role);
    if (CSongListModel::data(index, UnavailableRole).toBool())
        return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
    // An empty value keeps the view's usual text colour.
    return {};
}

QVariant CSongListViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DecorationRole)
        return CSongListModel::headerData(section, orientation, role);
    const QString icon = CSongListModel::headerData(section, orientation, HeaderIconKeyRole).toString();
    if (icon.isEmpty())
        return {};
    // For example the key "up" loads ":/images/up.png".
    return QIcon(QStringLiteral(":/images/%1.png").arg(icon));
}
