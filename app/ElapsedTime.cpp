/*
 * Formats seconds as a clock time: 3661 gives "01:01:01".
 */
#include "ElapsedTime.h"

QString ElapsedText(int Seconds) {
  const int Hours = (Seconds / 3600) % 24;
  const int Minutes = (Seconds / 60) % 60;
  return QString::asprintf("%2.2d:%2.2d:%2.2d", Hours, Minutes, Seconds % 60);
}
