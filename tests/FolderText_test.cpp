// How the folder box reads a path typed as in a shell, a file URI and a
// drop: the bytes of the folder each names.

#include "FolderText.h"

#include <QMimeData>
#include <QTest>

#include <optional>
#include <string>

// Runs tables of typed texts and of drops through FolderOfText and DroppedFolder and compares the
// folder each returns byte for byte. Each _data function fills the rows that the test of the same
// name fetches, one row per run. Folders are std::string, not QString, because a path may hold
// bytes that are not valid text. The rows store their values by meta-type, so both folder types
// are declared here before a column can hold them.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

const std::string Home = "/home/u";

}  // namespace

class TFolderTextTest : public QObject {
  Q_OBJECT

private slots:
  void TheBoxsText_data() {
    QTest::addColumn<QString>("Text");
    QTest::addColumn<std::string>("Folder");
    QTest::newRow("a path") << "/usr/include" << std::string("/usr/include");
    QTest::newRow("relative") << "src" << std::string("src");
    QTest::newRow("home") << "~" << Home;
    QTest::newRow("in home") << "~/src" << Home + "/src";
    // Only the tilde is replaced; the ".." stays in the result, giving /home/u/../TREE.
    QTest::newRow("out of home") << "~/../TREE" << Home + "/../TREE";
    QTest::newRow("another user's home stays") << "~user/x" << std::string("~user/x");
    QTest::newRow("a tilde further on stays") << "/a/~/b" << std::string("/a/~/b");
    QTest::newRow("file URI") << "file:///usr/include" << std::string("/usr/include");
    QTest::newRow("file URI of localhost") << "file://localhost/tmp" << std::string("/tmp");
    QTest::newRow("file URI, one slash") << "file:/tmp" << std::string("/tmp");
    QTest::newRow("scheme in capitals") << "FILE:///tmp" << std::string("/tmp");
    QTest::newRow("percent-decoded") << "file:///a%20b/%C3%A4" << std::string("/a b/\xc3\xa4");
    // 0xFF never occurs in valid UTF-8, so decoding by way of a QString would lose this byte.
    QTest::newRow("raw byte kept") << "file:///tmp/b%FF" << std::string("/tmp/b\xff");
    // The encoded %23 is a # within the name, while the bare ? and # end the path, which leaves
    // /tmp/a#b.
    QTest::newRow("query and fragment left out") << "file:///tmp/a%23b?x=1#top"
                                                 << std::string("/tmp/a#b");
    // A text that names no local folder comes back unchanged, not empty.
    QTest::newRow("another machine's URI stays") << "file://server/share"
                                                  << std::string("file://server/share");
    QTest::newRow("no path stays") << "file:relative" << std::string("file:relative");
    QTest::newRow("other scheme stays") << "smb://server/share" << std::string("smb://server/share");
  }
  void TheBoxsText() {
    QFETCH(QString, Text);
    QFETCH(std::string, Folder);
    QCOMPARE(FolderOfText(Text, Home), Folder);
  }

  void ADrop_data() {
    QTest::addColumn<QByteArray>("UriList");
    QTest::addColumn<QString>("Text");
    QTest::addColumn<std::optional<std::string>>("Folder");
    // Stands for a drop that names no single local folder.
    const std::optional<std::string> None;
    QTest::newRow("one URI") << QByteArray("file:///usr/include\r\n") << "" << std::optional<std::string>("/usr/include");
    QTest::newRow("one URI, its text besides")
        << QByteArray("file:///usr/include\r\n") << "file:///usr/include\n"
        << std::optional<std::string>("/usr/include");
    // Comment and blank lines do not count as entries, so one URI remains.
    QTest::newRow("comments around")
        << QByteArray("# from a file manager\r\nfile:///tmp/b%FF\r\n\r\n") << ""
        << std::optional<std::string>("/tmp/b\xff");
    QTest::newRow("two URIs") << QByteArray("file:///a\r\nfile:///b\r\n") << "" << None;
    QTest::newRow("another machine's") << QByteArray("sftp://host/tmp\r\n") << "" << None;
    QTest::newRow("a URI as text, with its line end")
        << QByteArray() << "file:///usr/include\r\n" << std::optional<std::string>("/usr/include");
    // Blanks and the line end around the text are dropped before it is read.
    QTest::newRow("a path as text") << QByteArray() << "  /usr/include\n"
                                    << std::optional<std::string>("/usr/include");
    QTest::newRow("home as text") << QByteArray() << "~/src" << std::optional<std::string>(Home + "/src");
    QTest::newRow("two lines of text") << QByteArray() << "/usr\n/tmp\n" << None;
    QTest::newRow("nothing") << QByteArray() << "" << None;
  }
  void ADrop() {
    QFETCH(QByteArray, UriList);
    QFETCH(QString, Text);
    QFETCH(std::optional<std::string>, Folder);
    QMimeData Data;
    // A null array leaves the format out altogether, so those rows test the plain text alone.
    if (!UriList.isNull()) Data.setData(QStringLiteral("text/uri-list"), UriList);
    if (!Text.isEmpty()) Data.setText(Text);
    QCOMPARE(DroppedFolder(Data, Home), Folder);
  }
};

// QMimeData needs no window system, so a core application is enough.
QTEST_GUILESS_MAIN(TFolderTextTest)
#include "FolderText_test.moc"
