// SPDX-License-Identifier: GPL-3.0-or-later
// The module around the control: registration and creation by program identifier, the entry
// points' result codes, the text table, the errno mapping, dispatch errors and the dialogs.
#include <WireletTestSupport.h>

#include "AboutDlg.h"
#include "CWireletPropPage.h"
#include "ErrorTable.h"
#include "WsaErrors.h"

#include <wirelet/host.h>
#include <wirelet/registry.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QTest>

#include <cerrno>

using namespace wirelet;
using namespace wirelet::test;

extern "C" {
// Exercises the component by three routes: through the host library by program identifier, through
// its exported entry points, and through classes built directly in the test. The routes share
// process-wide state: the registry file, the message box handler and the live objects that decide
// whether unloading is allowed. A test therefore has to undo its registration, clear its handler
// and release its objects before the next one runs. Table-driven slots take their rows from the
// slot of the same name ending in _data.
HResult DllGetClassObject(const Guid* clsid, ClassFactory** out);
HResult DllCanUnloadNow();
HResult DllRegisterServer();
HResult DllUnregisterServer();
void WireletSetMessageBoxHandler(MessageBoxHandler* handler);
}

namespace {
// The path is joined at compile time, so VELNARO_BIN_DIR must be defined as a string literal.
const QString kLibrary = QStringLiteral(VELNARO_BIN_DIR "/libwirelet.so");
}

// Qt Test runs the private slots in declaration order, initTestCase first, and treats a slot
// ending in _data as the row source of its partner, not as a test.
class TestWireletModule : public QObject {
    Q_OBJECT
private slots:
    // Makes the folder that will hold the registry file; the file itself is left to registration.
    void initTestCase() { QDir().mkpath(QFileInfo(componentRegistryPath()).absolutePath()); }

    void registrationRoundTrip();
    void registrationFailsWhenRegistryCannotBeWritten();
    void classObjectsAndUnloading();
    void identifiersDifferInTheirLastDigit();
    void textTable_data();
    void textTable();
    void errnoMapsToSocketCodes_data();
    void errnoMapsToSocketCodes();
    void invokeChecksMembersAndArguments();
    void aboutBoxAndPropertyPage();
};

void TestWireletModule::registrationRoundTrip()
{
    QString error;
    QVERIFY2(host::registerLibrary(kLibrary, &error), qPrintable(error));
    QVERIFY(host::isRegistered(QString::fromLatin1(ProgId_WireletCtrl)));

    {
        // Reads back what registration stored, in a scope of its own so that this reader is gone
        // before unregistration changes the file.
        QSettings reg(componentRegistryPath(), QSettings::IniFormat);
        const QString ctrl = guidToString(CLSID_WireletCtrl);
        QCOMPARE(reg.value(progIdKey(QString::fromLatin1(ProgId_WireletCtrl))).toString(), ctrl);
        QCOMPARE(reg.value(progIdKey(QString::fromLatin1(ProgId_WireletPropPage))).toString(),
                 guidToString(CLSID_WireletPropPage));
        reg.beginGroup(classGroup(ctrl));
        // Comparing as QFileInfo matches the file and not the spelling, so another path to the
        // same library still passes.
        QCOMPARE(QFileInfo(reg.value("Library").toString()), QFileInfo(kLibrary));
        QCOMPARE(reg.value("TypeName").toString(), QStringLiteral("Wirelet Control"));
        // Base 0 lets the prefix choose the number format, so the stored text may be 0x20591 or
        // 132497.
        QCOMPARE(reg.value("MiscStatus").toString().toUInt(nullptr, 0), 0x20591u);
        QCOMPARE(reg.value("TypeLib").toString(), guidToString(LIBID_WireletLib));
        QCOMPARE(reg.value("Version").toString(), QStringLiteral("1.0"));
        reg.endGroup();
        QCOMPARE(reg.value(classGroup(guidToString(CLSID_WireletPropPage)) + "/TypeName").toString(),
                 QStringLiteral("Wirelet Property Page"));
        reg.beginGroup(QStringLiteral("Interface-") + guidToString(IID_DWirelet));
        QCOMPARE(reg.value("Name").toString(), QStringLiteral("_DWirelet"));
        // Members are keyed by signed decimal number: Send is found under 13, AboutBox under -552.
        QCOMPARE(reg.value("Members/13").toString(),
                 QStringLiteral("Long Send(Variant Buffer, Long Length)"));
        QCOMPARE(reg.value("Members/-552").toString(), QStringLiteral("void AboutBox()"));
        reg.endGroup();
        // The signature is compared exactly, down to the parameter name DaraLength, so changing it
        // on one side alone fails here.
        QCOMPARE(reg.value(QStringLiteral("Interface-") + guidToString(IID_DWireletEvents) + "/Members/6")
                     .toString(),
                 QStringLiteral("void OnReceive(Long DaraLength, Boolean Urgent)"));
    }

    // Create by program identifier, call it, drive it to an event.
    BoxRecorder boxes;
    // Set before the control is used, so that AboutBox further down is recorded and does not wait
    // for a user.
    QVERIFY(host::setMessageBoxHandler(QString::fromLatin1(ProgId_WireletCtrl), &boxes));
    Control* c = host::createControl(QString::fromLatin1(ProgId_WireletCtrl), &error);
    QVERIFY2(c, qPrintable(error));
    Probe probe;
    c->Advise(&probe);
    Variant result;
    QCOMPARE(c->Invoke(DISPID_IsConnected, {}, &result), S_OK);
    QCOMPARE(result.type(), Variant::Type::Bool);
    QCOMPARE(result.toBool(), false);
    // The port is expected to have no listener: Connect still succeeds and returns true, and the
    // failure arrives later as one OnError.
    const std::vector<Variant> args{Variant("127.0.0.1"), Variant(int32_t(freePort()))};
    QCOMPARE(c->Invoke(DISPID_Connect, args, &result), S_OK);
    QVERIFY(result.toBool());
    // QTRY_COMPARE keeps running the event loop until the count matches or it times out; a plain
    // QCOMPARE would look before the event could arrive.
    QTRY_COMPARE(probe.count(EVENTID_OnError), 1);
    QCOMPARE(c->Invoke(DISPID_AboutBox, {}, nullptr), S_OK);
    QCOMPARE(boxes.boxes.size(), size_t(1));
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("About Wirelet Control"));
    // The probe and the recorder are locals, so the control and the library must let go of both
    // pointers before this function returns.
    c->Advise(nullptr);
    c->Release();
    host::setMessageBoxHandler(QString::fromLatin1(ProgId_WireletCtrl), nullptr);

    QVERIFY2(host::unregisterLibrary(kLibrary, &error), qPrintable(error));
    QVERIFY(!host::isRegistered(QString::fromLatin1(ProgId_WireletCtrl)));
    // Creation must fail again after unregistration, even though the library has already been used
    // in this process.
    QVERIFY(!host::createControl(QString::fromLatin1(ProgId_WireletCtrl), &error));
    QSettings reg(componentRegistryPath(), QSettings::IniFormat);
    // No key at all may remain, which covers the class, program identifier and interface entries
    // together.
    QVERIFY(reg.allKeys().isEmpty());
}

// Puts a regular file where the data folder should be, so nothing can be created beneath it.
// Unlike removing write permission, this also stops a process running as root.
void TestWireletModule::registrationFailsWhenRegistryCannotBeWritten()
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // The process id keeps test runs going on at the same time from using the same file.
    const QString blocker =
        QDir::tempPath() + QStringLiteral("/wirelet-not-a-dir-%1").arg(QCoreApplication::applicationPid());
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    qputenv("XDG_DATA_HOME", blocker.toLocal8Bit()); // a file where the folder should be
    const HResult hr = DllRegisterServer();
    // The environment and the file are put back before the result is checked, because a failing
    // QCOMPARE returns from the function at once.
    qputenv("XDG_DATA_HOME", saved);
    QFile::remove(blocker);
    QCOMPARE(hr, SELFREG_E_TYPELIB);
}

// Follows the unload answer through object lifetimes: S_OK with nothing alive, S_FALSE while a
// page or a control exists, S_OK again at the end. An object leaked earlier in the same library
// would break the first check.
void TestWireletModule::classObjectsAndUnloading()
{
    ClassFactory* factory = nullptr;
    const Guid unknown{0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    QCOMPARE(DllGetClassObject(&unknown, &factory), CLASS_E_CLASSNOTAVAILABLE);
    QVERIFY(!factory);
    // The class is a known one here, so the missing out pointer alone accounts for E_POINTER.
    QCOMPARE(DllGetClassObject(&CLSID_WireletCtrl, nullptr), E_POINTER);
    QCOMPARE(DllCanUnloadNow(), S_OK);

    QCOMPARE(DllGetClassObject(&CLSID_WireletPropPage, &factory), S_OK);
    Control* page = nullptr;
    QCOMPARE(factory->CreateInstance(&page), S_OK);
    // The factory is released first, so the S_FALSE below can only come from the page.
    factory->Release();
    QCOMPARE(DllCanUnloadNow(), S_FALSE);
    page->Release();
    {
        // A control built directly, without a class factory, has to hold the library in memory
        // too.
        Ctrl c;
        QCOMPARE(DllCanUnloadNow(), S_FALSE);
    }
    QCOMPARE(DllCanUnloadNow(), S_OK);
}

void TestWireletModule::identifiersDifferInTheirLastDigit()
{
    // The order matters: each identifier's position must equal the low four bits of its data1.
    // CLSID_WireletCtrl is at index 3, and its data1 5A7E3C13 ends in 3.
    const Guid ids[] = {LIBID_WireletLib, IID_DWirelet, IID_DWireletEvents, CLSID_WireletCtrl,
                        CLSID_WireletPropPage};
    for (uint32_t i = 0; i < 5; ++i) {
        QCOMPARE(ids[i].data1 & 0xF, i);
        Guid same = ids[i];
        // With data1 taken from the first entry the whole identifier must match it, which shows
        // that the remaining fields are shared.
        same.data1 = ids[0].data1;
        QVERIFY(same == ids[0]);
    }
    QCOMPARE(guidToString(CLSID_WireletCtrl), QStringLiteral("{5A7E3C13-9B2D-4F61-8C3A-1D2E3F405162}"));
}

void TestWireletModule::textTable_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("type name") << 1 << "Wirelet Control";
    QTest::newRow("page caption") << 100 << "General";
    QTest::newRow("start-up failure") << 102 << "Windows sockets initialization failed.";
    QTest::newRow("bare name") << 10004 << "WSAEINTR";
    QTest::newRow("misspelt as it stands") << 10040
                                           << "WSAEMSGSIZE, the Socket is of type Datagram, and the datagram "
                                              "is larger than the maximum supoorted by the "
                                              "Windows Sockets implementation.";
    QTest::newRow("refused") << 10061 << "WSAECONNREFUSED, the attempt to connect was forecefully rejected.";
    QTest::newRow("last socket code") << 10101 << "WSAEDISCON";
    QTest::newRow("the component's own") << 10102 << "Cannot Send, Buffer is full.";
    // This row and the two after it fix the rule for numbers without an entry: the lookup gives an
    // empty text, also for zero and negative numbers.
    QTest::newRow("gap in the table") << 10071 << "";
    QTest::newRow("zero") << 0 << "";
    QTest::newRow("negative") << -5 << "";
}

void TestWireletModule::textTable()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    QCOMPARE(LoadText(id), text);
}

void TestWireletModule::errnoMapsToSocketCodes_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("code");
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("refused") << ECONNREFUSED << 10061;
    QTest::newRow("reset") << ECONNRESET << 10054;
    // Two errno values share one code here: EPIPE and ECONNRESET both give 10054, so the mapping
    // cannot be reversed.
    QTest::newRow("broken pipe reads as reset") << EPIPE << 10054;
    QTest::newRow("timed out") << ETIMEDOUT << 10060;
    QTest::newRow("address in use") << EADDRINUSE << 10048;
    QTest::newRow("host unreachable") << EHOSTUNREACH << 10065;
    QTest::newRow("network unreachable") << ENETUNREACH << 10051;
    QTest::newRow("would block") << EAGAIN << 10035;
    QTest::newRow("not connected") << ENOTCONN << 10057;
    // ENOEXEC stands for any errno without a mapping of its own; those fall back to 10014, while 0
    // stays 0.
    QTest::newRow("unknown") << ENOEXEC << 10014;
}

void TestWireletModule::errnoMapsToSocketCodes()
{
    QFETCH(int, err);
    QFETCH(int, code);
    QCOMPARE(wsaFromErrno(err), code);
}

void TestWireletModule::invokeChecksMembersAndArguments()
{
    Ctrl c;
    Variant r;
    QCOMPARE(c.control->Invoke(99, {}, &r), DISP_E_MEMBERNOTFOUND);
    QCOMPARE(c.control->Invoke(DISPID_Listen, {}, &r), DISP_E_BADPARAMCOUNT);
    // A byte array is not converted to a port number. The count is right here, so only the type
    // can be rejected.
    const std::vector<Variant> bytesAsPort{Variant(QByteArray("x"))};
    QCOMPARE(c.control->Invoke(DISPID_Listen, bytesAsPort, &r), DISP_E_TYPEMISMATCH);
    // Any integer or Boolean where a number or flag is expected, also behind a reference.
    const std::vector<Variant> shortPort{Variant(int16_t(0))};
    QCOMPARE(c.control->Invoke(DISPID_Listen, shortPort, &r), S_OK);
    QCOMPARE(r.toBool(), true);
    // The reference variant points at this local, which must outlive the call.
    Variant flag(true);
    const std::vector<Variant> byRef{Variant::reference(&flag)};
    QCOMPARE(c.control->Invoke(DISPID_Blocking, byRef, nullptr), S_OK);
    QCOMPARE(c.control->Invoke(DISPID_IsListening, {}, &r), S_OK);
    QCOMPARE(r.type(), Variant::Type::Bool);
}

void TestWireletModule::aboutBoxAndPropertyPage()
{
    CAboutDlg about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About Wirelet Control"));
    const auto labels = about.findChildren<QLabel*>();
    // The labels are recognised by content, not by object name or position, so the layout can
    // change without breaking the test.
    bool line = false, icon = false;
    for (const QLabel* l : labels) {
        line |= l->text() == QStringLiteral("Wirelet Control, Version 1.0");
        icon |= !l->pixmap().isNull() && l->pixmap().size() == QSize(32, 32);
    }
    QVERIFY(line);
    QVERIFY(icon);
    // The minimum width is converted from dialog units for this very dialog, so no fixed pixel
    // count is assumed.
    QVERIFY(about.width() >= DialogUnitsToPixels(about, 260, 55).width());

    CWireletPropPage page;
    QCOMPARE(page.windowTitle(), QStringLiteral("General"));
    QCOMPARE(
        page.findChild<QLabel*>()->text(),
        QStringLiteral("TODO: Place controls to manipulate properties of Wirelet Control on this dialog."));

    // With a host handler, both go through it and nothing waits on a user.
    BoxRecorder boxes;
    WireletSetMessageBoxHandler(&boxes);
    ClassFactory* factory = nullptr;
    QCOMPARE(DllGetClassObject(&CLSID_WireletPropPage, &factory), S_OK);
    Control* pageObject = nullptr;
    factory->CreateInstance(&pageObject);
    factory->Release();
    QCOMPARE(pageObject->Invoke(DISPID_PropPageShow, {}, nullptr), S_OK);
    pageObject->Release();
    Ctrl c;
    c.call(DISPID_AboutBox);
    // Cleared before the checks, since a failing one returns early and would leave the library
    // pointing at a destroyed recorder.
    WireletSetMessageBoxHandler(nullptr);
    QCOMPARE(boxes.boxes.size(), size_t(2));
    // Boxes are kept in call order: the property page was shown first, the about box second.
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("General"));
    QCOMPARE(boxes.boxes[1].text, QStringLiteral("Wirelet Control, Version 1.0"));
}

// The dialogs need the QApplication this macro creates in a Qt Widgets build. The moc output is
// included because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestWireletModule)
#include "tst_wireletmodule.moc"
