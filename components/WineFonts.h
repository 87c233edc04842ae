#pragma once
// The window fonts of the original look ("Tahoma", "MS Sans Serif") come from
// Debian's fonts-wine. They are registered with the application on first use;
// when the package is missing, Qt's font matching falls back quietly.

#include <QFont>
#include <QString>

// Family at the given pixel height (the negative font heights of the window
// descriptions are pixel heights), registered from fonts-wine when present.
QFont WineFont(const QString& Family, int PixelHeight);
