/*
 * Holds the entries' texts and tick marks, the current row m_listIndex and a count of ticked
 * entries, and shows them to a view as a flat list. Changes to the current row go through
 * moveCurrent, and rows whose look changed get a dataChanged from refreshRow. moveCurrent emits
 * listIndexChanged when the current row moves. setSelected, RemoveItem and Clear keep the ticked
 * count in step, and AddItem's rule for moving the current entry reads it.
 */
#include "checklistmodel.h"

int CheckListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : ListCount();
}

QVariant CheckListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= ListCount())
        return {};
    const Entry &entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return entry.text;
    case Qt::CheckStateRole:
        return entry.ticked ? Qt::Checked : Qt::Unchecked;
    case CurrentRole:
        return index.row() == m_listIndex;
    default:
        return {};
    }
}

Qt::ItemFlags CheckListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
           Qt::ItemNeverHasChildren;
}

bool CheckListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= ListCount())
        return false;
    // A check set through setData runs through setSelected, so it also makes that row current.
    setSelected(index.row(), value.toInt() == Qt::Checked);
    return true;
}

void CheckListModel::AddItem(const QString &ItemToAdd, int Index)
{
    // Indexes below -1 are ignored. -1, or any index from the count up, appends, which never moves
    // the current entry.
    if (Index < -1)
        return;
    const int count = ListCount();
    if (Index == -1 || Index >= count) {
        beginInsertRows({}, count, count);
        m_entries.append({ItemToAdd});
        endInsertRows();
        return;
    }
    // follows is read before the insert. With ListIndex 2 and an insert at 1, the current entry
    // moves to 3. With ListIndex 0, nothing ticked and an insert at 0, ListIndex stays 0 and now
    // names the new entry.
    const bool follows = m_listIndex > 0 || m_tickedCount > 0;
    beginInsertRows({}, Index, Index);
    m_entries.insert(Index, {ItemToAdd});
    endInsertRows();
    if (follows && m_listIndex >= Index)
        moveCurrent(m_listIndex + 1);
    else if (m_listIndex == Index)
        refreshRow(Index + 1); // the same ListIndex now names the new entry
}

void CheckListModel::RemoveItem(int Index)
{
    if (Index < 0 || Index >= ListCount())
        return;
    beginRemoveRows({}, Index, Index);
    // The ticked count drops before the entry is gone, while its mark can still be read.
    if (m_entries.at(Index).ticked)
        --m_tickedCount;
    m_entries.remove(Index);
    endRemoveRows();
    // With ListIndex 3, removing entry 1 makes it 2; removing entry 3 makes entry 0 current, even
    // on a list that is now empty.
    if (m_listIndex > Index)
        moveCurrent(m_listIndex - 1);
    else if (m_listIndex == Index)
        moveCurrent(0);
}

void CheckListModel::Clear()
{
    beginResetModel();
    m_entries.clear();
    m_tickedCount = 0;
    endResetModel();
    // ListIndex ends at 0 on an empty list; refreshRow skips the missing row.
    moveCurrent(0);
}

QString CheckListModel::List(int i) const
{
    return i >= 0 && i < ListCount() ? m_entries.at(i).text : QString();
}

void CheckListModel::setListIndex(int index)
{
    // -1 is accepted and leaves no current entry.
    if (index < -1 || index >= ListCount())
        return;
    moveCurrent(index);
}

bool CheckListModel::Selected(int i) const
{
    return i >= 0 && i < ListCount() && m_entries.at(i).ticked;
}

void CheckListModel::setSelected(int i, bool ticked)
{
    if (i < 0 || i >= ListCount())
        return;
    Entry &entry = m_entries[i];
    if (entry.ticked != ticked) {
        entry.ticked = ticked;
        m_tickedCount += ticked ? 1 : -1;
        refreshRow(i);
    }
    // Runs even when the mark did not change, so any setSelected on a valid row makes that row
    // current.
    moveCurrent(i);
}

void CheckListModel::clickEntry(int i)
{
    if (i < 0 || i >= ListCount())
        return;
    if (i == m_listIndex)
        setSelected(i, !m_entries.at(i).ticked);
    else
        moveCurrent(i);
}

void CheckListModel::moveCurrent(int index)
{
    // The same index only repaints its row; no listIndexChanged is emitted.
    if (index == m_listIndex) {
        refreshRow(index);
        return;
    }
    const int old = m_listIndex;
    m_listIndex = index;
    // Both the old and the new current row repaint, so the highlight leaves one and appears on the
    // other.
    refreshRow(old);
    refreshRow(index);
    emit listIndexChanged(index);
}

void CheckListModel::refreshRow(int row)
{
    // Rows out of range, -1 included, are skipped.
    if (row >= 0 && row < ListCount())
        emit dataChanged(index(row), index(row));
}
