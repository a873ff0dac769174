// The MessagePack codec the desktop speaks to the server with: what it writes reads back the same, in
// every size form, and bytes that are not one whole value read as nothing.
#include "msgpack_variant.h"

#include <QTest>

// Tests call msgpackEncode and msgpackDecode directly; the decoder reports through its ok flag
// whether the bytes held one whole value.
class MsgpackVariantTest : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_everyForm_readsBackEqual();
    void decode_serverForms_readAsPlainValues();
    void decode_truncatedOrTrailing_fails();
    void encode_keyOrder_namedKeysFirst();
};

void MsgpackVariantTest::roundTrip_everyForm_readsBackEqual()
{
    QVariantList bigList;
    // 70000 entries exceed 65535, forcing the 32-bit array length form; each value is -1, 0 or 1.
    for (int i = 0; i < 70000; ++i)
        bigList.append(qint64(i % 3 - 1));
    const QVariantMap value{
        {QStringLiteral("ints"), QVariantList{qint64(0), qint64(-32), qint64(-33), qint64(127), qint64(128),
                                              qint64(INT64_MIN), qint64(INT64_MAX)}},
        {QStringLiteral("max"), QVariant(quint64(UINT64_MAX))},
        {QStringLiteral("strings"), QVariantList{QString(), QString(31, u'x'), QString(300, u'ü'),
                                                 QString(70000, u'y')}},
        {QStringLiteral("flags"), QVariantList{true, false, QVariant()}},
        {QStringLiteral("big"), bigList},
        {QStringLiteral("nested"), QVariantMap{{QStringLiteral("section"), QStringLiteral("http")}}},
    };
    bool ok = false;
    QCOMPARE(msgpackDecode(msgpackEncode(value), &ok), QVariant(value));
    QVERIFY(ok);
}

void MsgpackVariantTest::decode_serverForms_readAsPlainValues()
{
    // {"result": "success", "n": uint16 300, "neg": int8 -100, "f": float64 1.5}
    const QByteArray bytes = QByteArray::fromHex("84a6726573756c74a773756363657373a16ecd012ca36e6567d09ca166cb3ff8000000000000");
    bool ok = false;
    const QVariantMap map = msgpackDecode(bytes, &ok).toMap();
    QVERIFY(ok);
    QCOMPARE(map.value(QStringLiteral("result")), QVariant(QStringLiteral("success")));
    // Compared through toLongLong, so the integer type the decoder picks does not matter.
    QCOMPARE(map.value(QStringLiteral("n")).toLongLong(), 300);
    QCOMPARE(map.value(QStringLiteral("neg")).toLongLong(), -100);
    QCOMPARE(map.value(QStringLiteral("f")).toDouble(), 1.5);
}

void MsgpackVariantTest::decode_truncatedOrTrailing_fails()
{
    const QByteArray whole = msgpackEncode(QVariantList{QStringLiteral("abc"), qint64(1000)});
    // ok starts as true, so each failing decode has to clear it.
    bool ok = true;
    // Every prefix shorter than the whole, the empty one included, must fail.
    for (qsizetype n = 0; n < whole.size(); ++n) {
        QVERIFY(!msgpackDecode(whole.left(n), &ok).isValid());
        QVERIFY(!ok);
    }
    // One byte past a whole value fails as well.
    QVERIFY(!msgpackDecode(whole + '\x01', &ok).isValid());
    QVERIFY(!ok);
    QVERIFY(!msgpackDecode(QByteArray::fromHex("81" "01" "02"), &ok).isValid());  // a key that is no string
    QVERIFY(!ok);
}

void MsgpackVariantTest::encode_keyOrder_namedKeysFirst()
{
    const QVariantMap entry{{QStringLiteral("value"), QStringLiteral("v")}, {QStringLiteral("key"), QStringLiteral("k")},
                            {QStringLiteral("section"), QStringLiteral("s")}, {QStringLiteral("extra"), true}};
    // Keys named in the order list come first, in that order, and the rest follow in the map's own
    // key order; QVariantMap would otherwise have sorted them extra, key, section, value.
    const QStringList order{QStringLiteral("section"), QStringLiteral("key"), QStringLiteral("value")};
    // [{section: "s", key: "k", value: "v", extra: true}]
    QCOMPARE(msgpackEncode(QVariantList{entry}, order).toHex(),
             QByteArray("9184a773656374696f6ea173a36b6579a16ba576616c7565a176a56578747261c3"));
}

QTEST_GUILESS_MAIN(MsgpackVariantTest)

#include "msgpack_variant_test.moc"
