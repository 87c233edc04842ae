/*
 * Builds fonts by family and pixel height, first registering those Wine font files that exist.
 */
#include "WineFonts.h"

#include <QFile>
#include <QFontDatabase>

namespace {

const char* const WineFontFolder = "/usr/share/wine/fonts/";

void RegisterWineFontsOnce() {
  // The initialiser runs on the first call only, so a file missing then is not looked for again.
  static const bool Registered = [] {
    for (const char* FileName : {"tahoma.ttf", "tahomabd.ttf", "ms_sans_serif.ttf"}) {
      const QString Path = QString::fromLatin1(WineFontFolder) + QString::fromLatin1(FileName);
      if (QFile::exists(Path)) QFontDatabase::addApplicationFont(Path);
    }
    return true;
  }();
  (void)Registered;
}

}  // namespace

QFont WineFont(const QString& Family, int PixelHeight) {
  RegisterWineFontsOnce();
  QFont Font(Family);
  Font.setPixelSize(PixelHeight);
  return Font;
}
