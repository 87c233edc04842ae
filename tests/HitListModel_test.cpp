// The hit list's store: every path comes back byte for byte, wherever it
// lies among the store's blocks, and reaches the view only when flushed.

#include "HitListModel.h"

#include <QTest>

#include <string>
#include <vector>

class HitListModelTest : public QObject {
  Q_OBJECT

private slots:
  void EveryPathComesBackAcrossBlocks();
  void QueuedHitsReachTheViewOnFlush();
  void ClearEmptiesTheList();
};

namespace {

// Paths of every length from 0 to 299 bytes, raw bytes included, enough of
// them to fill several blocks, and one longer than any block.
std::vector<std::string> ManyPaths() {
  std::vector<std::string> Paths;
  for (int i = 0; i < 30000; ++i)
    Paths.push_back(std::to_string(i) + std::string(static_cast<std::size_t>(i % 300), '\xE9'));
  Paths.insert(Paths.begin() + 12345, std::string(3 * 1024 * 1024, 'y'));
  Paths.insert(Paths.begin() + 20000, std::string());
  return Paths;
}

}  // namespace

void HitListModelTest::EveryPathComesBackAcrossBlocks() {
  THitListModel Model(13);
  const std::vector<std::string> Paths = ManyPaths();
  for (const std::string& Path : Paths) Model.Append(Path);
  QCOMPARE(Model.Count(), static_cast<int>(Paths.size()));
  for (int Row = 0; Row < Model.Count(); ++Row)
    QCOMPARE(std::string(Model.Path(Row)), Paths[static_cast<std::size_t>(Row)]);
}

void HitListModelTest::QueuedHitsReachTheViewOnFlush() {
  THitListModel Model(13);
  Model.Append("/a/one.txt");
  Model.Append("/a/two.txt");
  QCOMPARE(Model.Count(), 2);
  QCOMPARE(Model.rowCount(), 0);
  Model.Flush();
  QCOMPARE(Model.rowCount(), 2);
  QCOMPARE(Model.index(1).data().toString(), QStringLiteral("/a/two.txt"));
  QCOMPARE(Model.index(1).data(Qt::SizeHintRole).toSize().height(), 13);
}

void HitListModelTest::ClearEmptiesTheList() {
  THitListModel Model(13);
  for (const std::string& Path : ManyPaths()) Model.Append(Path);
  Model.Flush();
  Model.Clear();
  QCOMPARE(Model.Count(), 0);
  QCOMPARE(Model.rowCount(), 0);
  Model.Append("/b/after.txt");
  QCOMPARE(std::string(Model.Path(0)), std::string("/b/after.txt"));
}

QTEST_MAIN(HitListModelTest)
#include "HitListModel_test.moc"
