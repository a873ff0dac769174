// Phones as a list model updated in place.
#include "phone_list_model.h"

namespace {

// The role for the whole row. Field roles follow it from Qt::UserRole+1, in roleNames order.
constexpr int kPhoneRole = Qt::UserRole;

} // namespace

PhoneListModel::PhoneListModel(const QString &keyField, const QStringList &roleNames, QObject *parent)
    : QAbstractListModel(parent), m_keyField(keyField), m_roleNames(roleNames)
{
}

int PhoneListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PhoneListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const QVariantMap &row = m_rows[index.row()];
    if (role == kPhoneRole)
        return row;
    // Maps the role back to a field: role Qt::UserRole+2 is field 1, the second name in roleNames.
    const qsizetype field = role - kPhoneRole - 1;
    return field >= 0 && field < m_roleNames.size() ? row.value(m_roleNames[field]) : QVariant();
}

QHash<int, QByteArray> PhoneListModel::roleNames() const
{
    QHash<int, QByteArray> names{{kPhoneRole, "phone"}};
    for (qsizetype i = 0; i < m_roleNames.size(); ++i)
        names.insert(kPhoneRole + 1 + int(i), m_roleNames[i].toUtf8());
    return names;
}

// Searches from 'from' on, because the rows before it already match the new list.
qsizetype PhoneListModel::find(const QVariant &key, qsizetype from) const
{
    for (qsizetype i = from; i < m_rows.size(); ++i)
        if (m_rows[i].value(m_keyField) == key)
            return i;
    return -1;
}

bool PhoneListModel::update(const QVariantList &rows)
{
    const qsizetype before = m_rows.size();
    bool changed = false;
    // Rows whose phone is gone go first, so that the rest only move or change.
    QVariantList keys;
    for (const QVariant &row : rows)
        keys.append(row.toMap().value(m_keyField));
    // Removes from the back, so a removal does not shift rows not yet visited.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (keys.contains(m_rows[i].value(m_keyField)))
            continue;
        beginRemoveRows(QModelIndex(), int(i), int(i));
        m_rows.removeAt(i);
        endRemoveRows();
        changed = true;
    }
    // After step i, rows 0..i match the new list. A row found further down is moved up to i, and a
    // missing one is inserted at i. Old [A,B,C] and new [C,A]: B goes, giving [A,C], then C moves
    // from 1 to 0.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QVariantMap row = rows[i].toMap();
        const qsizetype at = find(keys[i], i);
        if (at < 0) {
            beginInsertRows(QModelIndex(), int(i), int(i));
            m_rows.insert(i, row);
            endInsertRows();
            changed = true;
            continue;
        }
        if (at != i) {
            // find starts at i, so the row here is always moved up from below i.
            beginMoveRows(QModelIndex(), int(at), int(at), QModelIndex(), int(i));
            m_rows.move(at, i);
            endMoveRows();
            changed = true;
        }
        if (m_rows[i] != row) {
            m_rows[i] = row;
            emit dataChanged(index(int(i)), index(int(i)));
            changed = true;
        }
    }
    // Moves and changed rows leave the count as it was, so countChanged is sent only when the size
    // differs.
    if (m_rows.size() != before)
        emit countChanged();
    return changed;
}

QVariantList PhoneListModel::rows() const
{
    QVariantList list;
    for (const QVariantMap &row : m_rows)
        list.append(row);
    return list;
}

QVariantMap PhoneListModel::get(int row) const
{
    // An out-of-range row gives an empty map.
    return row >= 0 && row < m_rows.size() ? m_rows[row] : QVariantMap();
}
