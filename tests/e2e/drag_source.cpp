// A stand-in for a file manager in the end-to-end test: a small window
// titled "Drag source" that starts a drag as soon as the left button goes
// down on it, offering the data its arguments name, and prints the action
// the drop took ("copy", "move", "link" or "none") when the drag ends.
// Usage: drag_source MIME-TYPE DATA [MIME-TYPE DATA]...

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

const char* ActionName(Qt::DropAction Action) {
  switch (Action) {
    case Qt::CopyAction: return "copy";
    case Qt::MoveAction: return "move";
    case Qt::LinkAction: return "link";
    default: return "none";
  }
}

class TDragSource : public QWidget {
public:
  explicit TDragSource(std::vector<std::pair<QString, QByteArray>> Offer) : FOffer(std::move(Offer)) {
    setWindowTitle(QStringLiteral("Drag source"));
    resize(200, 100);
  }

protected:
  void mousePressEvent(QMouseEvent* Event) override {
    if (Event->button() != Qt::LeftButton) return;
    auto* Data = new QMimeData;
    for (const auto& [Type, Bytes] : FOffer) Data->setData(Type, Bytes);
    auto* Drag = new QDrag(this);
    Drag->setMimeData(Data);
    // As a file manager offers a folder: moved by default.
    const Qt::DropAction Taken =
        Drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
    std::printf("%s\n", ActionName(Taken));
    std::fflush(stdout);
  }

private:
  const std::vector<std::pair<QString, QByteArray>> FOffer;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication Application(argc, argv);
  std::vector<std::pair<QString, QByteArray>> Offer;
  for (int I = 1; I + 1 < argc; I += 2)
    Offer.emplace_back(QString::fromLocal8Bit(argv[I]), QByteArray(argv[I + 1]));
  TDragSource Source(std::move(Offer));
  Source.show();
  return Application.exec();
}
