// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces of encrypted calls without sockets: the record layer of one connection, the offer
// word, the keys both sides agree on, and the profile's key file.
#include <ChannelSecurity.h>
#include <IdentityKey.h>
#include <SecureOffer.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>

#include <sys/stat.h>

namespace {

ChannelSecurity::Key key(unsigned char fill)
{
    ChannelSecurity::Key k;
    k.fill(fill);
    return k;
}

// A sending and a receiving side of one direction, encrypted from the start.
struct Pair {
    ChannelSecurity out, in;
    Pair(unsigned char sendKey = 1, unsigned char readKey = 1, const QByteArray& first = {},
         std::function<bool(QByteArrayView)> check = {})
    {
        out.sendEncrypted(key(sendKey), first);
        in.receiveEncrypted();
        in.setReceiveKey(key(readKey), std::move(check));
    }
};

const QByteArray Marker = "SecureOn$$XX$$$$ZZ$$";

} // namespace

class TestCallSecurity : public QObject {
    Q_OBJECT
private slots:
    void recordsSplitAnywhere();
    void anyChangedByteFails_data();
    void anyChangedByteFails();
    void switchAfterMarker();
    void fillersPacked_data();
    void fillersPacked();
    void packedTextOpensAReadAtATime();
    void malformedPackedTextFails_data();
    void malformedPackedTextFails();
    void heldUntilReleased();
    void firstRecordProvesTheConnection();
    void offerWord_data();
    void offerWord();
    void bothSidesAgree();
    void keyFileIsPrivateAndKept();
};

// What one side seals, the other opens whole however the wire cuts it; large sends are cut into
// records, and the wire never holds the plain text.
void TestCallSecurity::recordsSplitAnywhere()
{
    Pair pair;
    const QByteArray big(200000, 'x');
    const QByteArray plain = QByteArray("hello ") + big + QByteArray("world");
    QByteArray wire = pair.out.outgoing(plain.first(6));
    wire += pair.out.outgoing(plain.mid(6));
    QVERIFY(!wire.contains("hello"));
    QVERIFY(!wire.contains(QByteArray(64, 'x')));
    QByteArray opened;
    for (qsizetype at = 0; at < wire.size(); at += 777)
        QVERIFY(pair.in.incoming(wire.mid(at, 777), opened));
    QCOMPARE(opened, plain);
    QVERIFY(!pair.in.waiting());
}

void TestCallSecurity::anyChangedByteFails_data()
{
    QTest::addColumn<int>("at");
    QTest::newRow("in the header") << 3;
    QTest::newRow("in a length") << 25;
    QTest::newRow("in the sealed text") << 40;
    QTest::newRow("in the tag") << -2;
}

void TestCallSecurity::anyChangedByteFails()
{
    QFETCH(int, at);
    Pair pair;
    QByteArray wire = pair.out.outgoing("a line of chat that matters");
    const qsizetype i = at < 0 ? wire.size() + at : at;
    wire[i] = char(wire[i] ^ 0x01);
    QByteArray opened;
    const bool ok = pair.in.incoming(wire, opened);
    // A changed length may only leave the record waiting for bytes that never come right.
    QVERIFY(!ok || (at == 25 && opened.isEmpty()));
    QVERIFY(opened.isEmpty());
    if (!ok) {
        QVERIFY(pair.in.failed());
        QVERIFY(!pair.in.incoming(pair.out.outgoing("more"), opened)); // failed for good
    }
    // Keys that do not match fail as well.
    Pair other(1, 2);
    QVERIFY(!other.in.incoming(other.out.outgoing("x"), opened));
}

// The control channel: plain text up to and with the marker, sealed after it, in the same
// send; the reader's key may come after the sealed bytes.
void TestCallSecurity::switchAfterMarker()
{
    ChannelSecurity out, in;
    out.sendAfterMarker(Marker, key(5));
    in.receiveAfterMarker(Marker);
    const QByteArray before = "MyInfoAnn$$XX$$1111$$ZZ$$Sec";
    QByteArray wire = out.outgoing(before);
    QCOMPARE(wire, before);
    wire += out.outgoing("ureOn$$XX$$$$ZZ$$ChatOK$$XX$$11$$ZZ$$");
    QVERIFY(wire.startsWith(before + "ureOn$$XX$$$$ZZ$$"));
    QVERIFY(!wire.contains("ChatOK"));
    QByteArray opened;
    QVERIFY(in.incoming(wire.first(30), opened));
    QVERIFY(in.incoming(wire.mid(30), opened));
    QCOMPARE(opened, before + "ureOn$$XX$$$$ZZ$$"); // the rest waits for the key
    QVERIFY(in.waiting());
    in.setReceiveKey(key(5));
    QVERIFY(in.incoming({}, opened));
    QCOMPARE(opened, before + "ureOn$$XX$$$$ZZ$$ChatOK$$XX$$11$$ZZ$$");
    QVERIFY(!in.plainSoFar());
}

void TestCallSecurity::fillersPacked_data()
{
    QTest::addColumn<QByteArrayList>("sends");
    QTest::addColumn<bool>("shorter"); // the wire is much shorter than the text
    const QByteArray filler = "$$XX$$" + QByteArray(1400, '1') + "$$ZZ$$";
    QByteArrayList many;
    for (int n = 0; n < 200; ++n) // past one record's text, so codes meet record ends
        many += "Delay" + QByteArray::number(n) + filler;
    QTest::newRow("frames with the filler")
        << QByteArrayList{"MyInfoAnn$$a@b" + filler + "Chat" + filler} << true;
    QTest::newRow("many frames in one send") << QByteArrayList{many.join()} << true;
    QTest::newRow("frames without filler")
        << QByteArrayList{"SecureOn$$XX$$$$ZZ$$MessageByteRec9$$XX$$$$ZZ$$"} << false;
    QTest::newRow("zero bytes") << QByteArrayList{QByteArray("a\0\0b\0", 5) + filler + QByteArray(1, '\0')}
                                << true;
    QTest::newRow("a start marker without its filler")
        << QByteArrayList{"$$XX$$11x1$$ZZ$$ $$XX$$ $$XX$$111$$ZZ$ $$XX$$1111"} << false;
    QTest::newRow("a filler split between sends")
        << QByteArrayList{"Chat$$XX$$111", QByteArray(1397, '1') + "$$ZZ$$"} << false;
    QTest::newRow("a run longer than any filler")
        << QByteArrayList{"$$XX$$" + QByteArray(4097, '1') + "$$ZZ$$"} << false;
    QTest::newRow("the longest run packed")
        << QByteArrayList{"$$XX$$" + QByteArray(4096, '1') + "$$ZZ$$"} << true;
    QTest::newRow("dollars everywhere") << QByteArrayList{QByteArray(40000, '$')} << false;
}

// Between our copies the control connection packs each frame's filler: the reader gets exactly
// the bytes sent, however the wire is cut, and the filler costs the cipher almost nothing.
void TestCallSecurity::fillersPacked()
{
    QFETCH(QByteArrayList, sends);
    QFETCH(bool, shorter);
    Pair pair;
    pair.out.packFillers();
    pair.in.packFillers();
    QByteArray wire;
    for (const QByteArray& s : sends)
        wire += pair.out.outgoing(s);
    const QByteArray plain = sends.join();
    if (shorter)
        QVERIFY2(wire.size() * 4 < plain.size(), qPrintable(QString::number(wire.size())));
    QVERIFY(!wire.contains("$$XX$$"));
    QByteArray opened;
    for (qsizetype at = 0; at < wire.size(); at += 1001)
        QVERIFY(pair.in.incoming(wire.mid(at, 1001), opened));
    QCOMPARE(opened, plain);
    QVERIFY(!pair.in.waiting());
}

// Packed, a few kilobytes of wire stand for megabytes: given a most, a read opens about that
// much and leaves the rest sealed for the next reads, which need no new bytes.
void TestCallSecurity::packedTextOpensAReadAtATime()
{
    Pair pair;
    pair.out.packFillers();
    pair.in.packFillers();
    QByteArray plain;
    for (int n = 0; n < 2000; ++n)
        plain += "Delay" + QByteArray::number(n) + "$$XX$$" + QByteArray(1400, '1') + "$$ZZ$$";
    const QByteArray wire = pair.out.outgoing(plain);
    QVERIFY(wire.size() < 100000);
    QByteArray opened;
    QVERIFY(pair.in.incoming(wire, opened, 65536));
    int reads = 1;
    while (pair.in.moreToRead()) {
        const qsizetype before = opened.size();
        QVERIFY(pair.in.incoming({}, opened, 65536));
        QVERIFY(opened.size() - before <= 65536 + ChannelSecurity::SealPlain + 4108);
        ++reads;
    }
    QCOMPARE(opened, plain);
    QVERIFY(reads > plain.size() / (65536 + ChannelSecurity::SealPlain + 4108));
    QVERIFY(!pair.in.waiting());
}

void TestCallSecurity::malformedPackedTextFails_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("an unknown code") << QByteArray("ab\0\2cd", 6);
    QTest::newRow("a zero byte at the record's end") << QByteArray("ab\0", 3);
    QTest::newRow("a filler code cut short") << QByteArray("ab\0\1\5", 5);
    QTest::newRow("a run longer than any filler") << QByteArray("ab\0\1\x10\x01", 6);
    QByteArray huge;
    for (int n = 0; n < 20; ++n) // 20 fillers of 4096: more than any record of ours stands for
        huge += QByteArray("\0\1\x10\x00", 4);
    QTest::newRow("a record that stands for too much") << huge;
}

// A peer's packed text that no packing side makes (only a broken or hostile copy of ours could
// seal it) fails the connection; nothing of the record is read.
void TestCallSecurity::malformedPackedTextFails()
{
    QFETCH(QByteArray, text);
    Pair pair; // the sender seals the text as it is
    pair.in.packFillers();
    QByteArray opened;
    QVERIFY(pair.in.incoming(pair.out.outgoing("fine"), opened));
    QVERIFY(!pair.in.incoming(pair.out.outgoing(text), opened));
    QCOMPARE(opened, QByteArray("fine"));
    QVERIFY(pair.in.failed());
}

// A service connection made while the offer is open keeps what is sent and read; released
// encrypted, the held text goes sealed; released plain, as it was.
void TestCallSecurity::heldUntilReleased()
{
    ChannelSecurity plain;
    plain.hold();
    QByteArray opened;
    QVERIFY(plain.outgoing("early").isEmpty());
    QVERIFY(plain.incoming("arrived", opened));
    QVERIFY(opened.isEmpty() && plain.waiting());
    QCOMPARE(plain.release(), QByteArray("early"));
    QVERIFY(plain.incoming({}, opened));
    QCOMPARE(opened, QByteArray("arrived"));
    QVERIFY(plain.plainSoFar());

    ChannelSecurity sealed, reader;
    sealed.hold();
    QVERIFY(sealed.outgoing("early").isEmpty());
    sealed.sendEncrypted(key(3));
    const QByteArray wire = sealed.release();
    QVERIFY(!wire.contains("early"));
    reader.receiveEncrypted();
    reader.setReceiveKey(key(3));
    QVERIFY(reader.incoming(wire, opened = {}));
    QCOMPARE(opened, QByteArray("early"));
}

void TestCallSecurity::firstRecordProvesTheConnection()
{
    int checked = 0;
    auto expect = [&](QByteArrayView first) {
        ++checked;
        return first == "Velnaro 5999 1";
    };
    Pair good(7, 7, "Velnaro 5999 1", expect);
    QByteArray opened;
    QVERIFY(good.in.incoming(good.out.outgoing("line"), opened));
    QCOMPARE(opened, QByteArray("line")); // the proof itself is never read by the program
    Pair wrongService(7, 7, "Velnaro 6003 1", expect);
    QVERIFY(!wrongService.in.incoming(wrongService.out.outgoing("line"), opened = {}));
    QVERIFY(opened.isEmpty());
    QCOMPARE(checked, 2);
}

void TestCallSecurity::offerWord_data()
{
    QTest::addColumn<QString>("arg");
    QTest::addColumn<bool>("valid");
    const QString k = QString::fromLatin1(QByteArray(32, 'k').toBase64());
    QTest::newRow("two keys") << (u' ' + k + u' ' + k) << true;
    QTest::newRow("one key") << (u' ' + k) << false;
    QTest::newRow("three keys") << (u' ' + k + u' ' + k + u' ' + k) << false;
    QTest::newRow("no space after the word") << (k + u' ' + k) << false;
    QTest::newRow("short key") << (u' ' + k.left(43) + u' ' + k) << false;
    QTest::newRow("not base64") << (u' ' + QString(44, u'!') + u' ' + k) << false;
    QTest::newRow("empty") << QString() << false;
}

void TestCallSecurity::offerWord()
{
    QFETCH(QString, arg);
    QFETCH(bool, valid);
    const auto offer = SecureOffer::parse(arg);
    QCOMPARE(offer.has_value(), valid);
    if (offer)
        QCOMPARE(offer->word(), QStringLiteral("Secure") + arg);
}

// Each side's sending key is the other's receiving key, both read the same code, and a
// substituted key on the way gives each side other keys and another code.
void TestCallSecurity::bothSidesAgree()
{
    QTemporaryDir a, b, m;
    QString error;
    const auto ann = IdentityKey::loadOrCreate(a.path(), &error);
    const auto ben = IdentityKey::loadOrCreate(b.path(), &error);
    const auto mallory = IdentityKey::loadOrCreate(m.path(), &error);
    QVERIFY2(ann && ben && mallory, qPrintable(error));
    SecureOffer annOffer{ann->publicKey, {}}, benOffer{ben->publicKey, {}},
        malloryOffer{mallory->publicKey, {}};
    SecureOffer::Key annEph, benEph, malEph;
    crypto_kx_keypair(annOffer.ephemeral.data(), annEph.data());
    crypto_kx_keypair(benOffer.ephemeral.data(), benEph.data());
    crypto_kx_keypair(malloryOffer.ephemeral.data(), malEph.data());
    const auto caller = CallKeys::derive(true, *ann, annOffer.ephemeral, annEph, benOffer);
    const auto answerer = CallKeys::derive(false, *ben, benOffer.ephemeral, benEph, annOffer);
    QVERIFY(caller && answerer);
    QCOMPARE(caller->send, answerer->receive);
    QCOMPARE(caller->receive, answerer->send);
    QVERIFY(caller->send != caller->receive);
    QCOMPARE(caller->code, answerer->code);
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{3} \\d{3}$")).match(caller->code).hasMatch());
    QVERIFY(CallKeys::forConnection(caller->send, 5999) != CallKeys::forConnection(caller->send, 6002));

    const auto annWithMallory = CallKeys::derive(true, *ann, annOffer.ephemeral, annEph, malloryOffer);
    QVERIFY(annWithMallory && annWithMallory->send != caller->send);
    QVERIFY(annWithMallory->code != caller->code);
}

// Made once with mode 0600 and read back the same; a link in its place is not followed.
void TestCallSecurity::keyFileIsPrivateAndKept()
{
    QTemporaryDir dir;
    QString error;
    const auto first = IdentityKey::loadOrCreate(dir.path(), &error);
    QVERIFY2(first, qPrintable(error));
    const QString path = dir.filePath(QString::fromLatin1(IdentityKey::FileName));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    const auto again = IdentityKey::loadOrCreate(dir.path(), &error);
    QVERIFY(again && again->publicKey == first->publicKey && again->secretKey == first->secretKey);

    QTemporaryDir other;
    const QString target = other.filePath(QStringLiteral("target"));
    QVERIFY(QFile::link(target, other.filePath(QString::fromLatin1(IdentityKey::FileName))));
    QVERIFY(!IdentityKey::loadOrCreate(other.path(), &error));
    QVERIFY(!QFile::exists(target));

    QFile broken(dir.filePath(QStringLiteral("b/") + QString::fromLatin1(IdentityKey::FileName)));
    QDir(dir.path()).mkdir(QStringLiteral("b"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a key");
    broken.close();
    QVERIFY(!IdentityKey::loadOrCreate(dir.filePath(QStringLiteral("b")), &error));
    QVERIFY(error.contains(QStringLiteral("not this program's key pair")));
}

QTEST_GUILESS_MAIN(TestCallSecurity)
#include "tst_callsecurity.moc"
