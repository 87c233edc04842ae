// A hit handed to other programs: its URI, its text and its drag data keep
// the file's real bytes.

#include "HitTransfer.h"

#include <QMimeData>
#include <QTest>
#include <QUrl>

// Checks the forms in which a hit's path leaves the program, working from raw bytes because a file
// name need not be valid text. Forms runs one table of paths through FileUri and PastableText,
// then checks that HitMimeData carries the same two results as its URI list and plain text.
// NamePart separately checks the cut after the last slash.
class THitTransferTest : public QObject {
  Q_OBJECT

private slots:
  void Forms_data() {
    QTest::addColumn<QByteArray>("Path");
    QTest::addColumn<QByteArray>("Uri");
    QTest::addColumn<QString>("Text");
    QTest::newRow("plain") << QByteArray("/tmp/a.txt") << QByteArray("file:///tmp/a.txt")
                           << QStringLiteral("/tmp/a.txt");
    // Percent and hash must be escaped, or a receiver would read them as an escape and a fragment;
    // the text form keeps them, being printable.
    QTest::newRow("space, percent, hash") << QByteArray("/tmp/a b%#.txt")
                                          << QByteArray("file:///tmp/a%20b%25%23.txt")
                                          << QStringLiteral("/tmp/a b%#.txt");
    QTest::newRow("valid UTF-8") << QByteArray("/tmp/\xc3\xa9t\xc3\xa9")
                                 << QByteArray("file:///tmp/%C3%A9t%C3%A9")
                                 << QStringLiteral("/tmp/\u00e9t\u00e9");
    // The byte FF never occurs in UTF-8, so the text switches to the shell's $'...' quoting, with
    // the byte written as \xff.
    QTest::newRow("not valid text") << QByteArray("/tmp/b\xff.txt")
                                    << QByteArray("file:///tmp/b%FF.txt")
                                    << QStringLiteral("$'/tmp/b\\xff.txt'");
    // Inside $'...' a quote and a backslash each need a backslash of their own, unlike in the last
    // case, where printable text stays unquoted and both remain as they are.
    QTest::newRow("quote and backslash beside an invalid byte")
        << QByteArray("/tmp/it's\\\xfe") << QByteArray("file:///tmp/it%27s%5C%FE")
        << QStringLiteral("$'/tmp/it\\'s\\\\\\xfe'");
    QTest::newRow("control character beside an invalid byte")
        << QByteArray("/a\tb\x80") << QByteArray("file:///a%09b%80")
        << QStringLiteral("$'/a\\x09b\\x80'");
    // Control characters in otherwise valid text: pasted raw into a
    // terminal they would act (a newline runs a command, an ESC ends a
    // bracketed paste), so they are quoted too.
    QTest::newRow("newline") << QByteArray("/tmp/a\nb") << QByteArray("file:///tmp/a%0Ab")
                             << QStringLiteral("$'/tmp/a\\x0ab'");
    QTest::newRow("ESC ending a bracketed paste")
        << QByteArray("/tmp/x\x1b[201~;touch PWNED")
        << QByteArray("file:///tmp/x%1B%5B201~%3Btouch%20PWNED")
        << QStringLiteral("$'/tmp/x\\x1b[201~;touch PWNED'");
    QTest::newRow("tab") << QByteArray("/a\tb") << QByteArray("file:///a%09b")
                         << QStringLiteral("$'/a\\x09b'");
    QTest::newRow("DEL") << QByteArray("/a\x7f") << QByteArray("file:///a%7F")
                         << QStringLiteral("$'/a\\x7f'");
    // U+009B is two bytes in UTF-8, and each is quoted by itself. The input literal is split
    // before "b" because C++ would otherwise take that letter as a further hex digit.
    QTest::newRow("C1 control, valid UTF-8")
        << QByteArray("/a\xc2\x9b" "b") << QByteArray("file:///a%C2%9Bb")
        << QStringLiteral("$'/a\\xc2\\x9bb'");
    QTest::newRow("quote and backslash in printable text")
        << QByteArray("/tmp/it's\\x") << QByteArray("file:///tmp/it%27s%5Cx")
        << QStringLiteral("/tmp/it's\\x");
  }
  void Forms() {
    QFETCH(QByteArray, Path);
    QFETCH(QByteArray, Uri);
    QFETCH(QString, Text);
    const std::string Bytes = Path.toStdString();
    QCOMPARE(FileUri(Bytes), Uri);
    // The URI decodes back to the very bytes, as a receiver reads it.
    QCOMPARE(QByteArray::fromPercentEncoding(Uri.mid(7)), Path);
    QCOMPARE(PastableText(Bytes), Text);

    const auto Data = HitMimeData(Bytes);
    // The order counts: the URI list comes first, ahead of the text. The extra parentheses keep
    // the comma in the braces from splitting the macro's arguments.
    QCOMPARE(Data->formats(), (QStringList{"text/uri-list", "text/plain"}));
    // Lines of a text/uri-list end in CR LF, even a single one.
    QCOMPARE(Data->data(QStringLiteral("text/uri-list")), Uri + "\r\n");
    QCOMPARE(Data->text(), Text);
    QCOMPARE(Data->urls().size(), 1);
    QVERIFY(Data->urls().front().isLocalFile());
  }

  void NamePart_data() {
    QTest::addColumn<QByteArray>("Path");
    QTest::addColumn<QByteArray>("Name");
    QTest::newRow("in a folder") << QByteArray("/tmp/x/a.txt") << QByteArray("a.txt");
    QTest::newRow("at the root") << QByteArray("/a") << QByteArray("a");
    QTest::newRow("no folder") << QByteArray("a.txt") << QByteArray("a.txt");
  }
  void NamePart() {
    QFETCH(QByteArray, Path);
    QFETCH(QByteArray, Name);
    // The result is copied within the same expression, while the temporary string passed in still
    // exists.
    QCOMPARE(QByteArray::fromStdString(std::string(FileNamePart(Path.toStdString()))), Name);
  }
};

// No widgets or clipboard are used, so a QCoreApplication is enough and the test needs no display.
QTEST_GUILESS_MAIN(THitTransferTest)
#include "HitTransfer_test.moc"
