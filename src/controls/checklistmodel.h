#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

// The entries of a check-box list and its current entry (ListIndex, -1 for none),
// with the list box's rules for how the current entry follows inserts and removals.
// Indexes that fall outside the list are ignored, not errors.
class CheckListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { CurrentRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Entries carry a check mark that assistive technology can read and set.
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    // Index -1 appends; 0 or more inserts there (past the end appends). The current
    // entry moves down with an insert at or before it only while ListIndex is above 0
    // or some entry is ticked.
    void AddItem(const QString &ItemToAdd, int Index = -1);
    // A current entry after Index moves up; removing the current entry makes entry 0
    // current.
    void RemoveItem(int Index);
    // Leaves no entries and ListIndex 0.
    void Clear();

    int ListCount() const { return int(m_entries.size()); }
    QString List(int i) const;
    int ListIndex() const { return m_listIndex; }
    void setListIndex(int index);
    bool Selected(int i) const;
    // Ticks or unticks entry i and makes it the current entry.
    void setSelected(int i, bool ticked);

    // A click on entry i: makes it current, or toggles its mark if it already is.
    void clickEntry(int i);

signals:
    void listIndexChanged(int index);

private:
    struct Entry {
        QString text;
        bool ticked = false;
    };

    void moveCurrent(int index);
    void refreshRow(int row);

    QList<Entry> m_entries;
    int m_listIndex = -1;
    int m_tickedCount = 0;
};
