#pragma once

#include <QString>

// Seconds as "hh:mm:ss", two digits each; the hours wrap to 00 after 23
// (90000 seconds, 25 hours, read "01:00:00").
QString ElapsedText(int Seconds);
