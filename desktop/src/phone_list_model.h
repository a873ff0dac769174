// A list of phones (waiting, trusted or connected) for the interface, as a model whose rows stay the
// same objects while the same phones are listed: a row is inserted, removed or changed only when its
// phone comes, goes or changes. Views then keep their delegates (and the prompt its click guard and
// focus) across the twice-a-second polls, instead of building everything anew each time.
#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <QVariantMap>

class PhoneListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    // keyField names the field that tells rows apart ("identity", "uid"); roleNames the fields the
    // views read, each a role of its own. A row also has the role "phone": the whole map.
    PhoneListModel(const QString &keyField, const QStringList &roleNames, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Makes the rows these, in this order, by the smallest changes. True when anything changed.
    bool update(const QVariantList &rows);
    QVariantList rows() const;
    Q_INVOKABLE QVariantMap get(int row) const;

signals:
    void countChanged();

private:
    qsizetype find(const QVariant &key, qsizetype from) const;

    QString m_keyField;
    QStringList m_roleNames;
    QList<QVariantMap> m_rows;
};
