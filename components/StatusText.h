#pragma once
// The folder-browse dialog's status line shows the highlighted folder's path
// shortened toward a fixed number of characters.

#include <QString>

constexpr int StatusTextMaxLength = 35;

// Path, shortened for the status line. A path of at most StatusTextMaxLength
// characters comes back whole, and so does one with fewer than 3 pieces when
// split at "/" (a leading, trailing or doubled "/" gives empty pieces). Else
// the second piece becomes "..." (even when that makes the text longer), and
// the piece after the "..." is dropped while the text is still too long and
// more than 3 pieces remain. So the result keeps the first piece, "..." and
// at least one trailing piece; e.g. "//server/a/b" keeps its leading "/".
QString ShortenPathForStatus(const QString& Path);
