/*
 * Cuts folders from the middle of a long path.
 */
#include "StatusText.h"

#include <QStringList>

namespace {

const QChar Separator = QLatin1Char('/');
const QString Filler = QStringLiteral("...");

}  // namespace

QString ShortenPathForStatus(const QString& Path) {
  if (Path.length() <= StatusTextMaxLength) return Path;
  QStringList Pieces = Path.split(Separator);
  if (Pieces.size() < 3) return Path;
  Pieces[1] = Filler;
  QString Result = Pieces.join(Separator);
  // Index 2 follows the filler: an overlong /a/b/c/d loses b, then c, while d stays.
  while (Result.length() > StatusTextMaxLength && Pieces.size() > 3) {
    Pieces.removeAt(2);
    Result = Pieces.join(Separator);
  }
  return Result;
}
