#pragma once
// A hit handed to the rest of the desktop: as a file URI, as text for the
// clipboard and as the data of a drag. A hit is the bytes the file system
// gave, which need not be valid in the locale's encoding; each form below
// carries those very bytes, so whatever receives it reaches the right file.

#include <QByteArray>
#include <QString>

#include <memory>
#include <string_view>

class QMimeData;

// "file://" and Path, every byte but the unreserved ones and "/" written as
// "%XX": "/tmp/a b" gives "file:///tmp/a%20b", the byte 0xFF gives "%FF".
// Path must be absolute.
QByteArray FileUri(std::string_view Path);

// The part of Path after its last "/" (all of Path when it has none).
std::string_view FileNamePart(std::string_view Path);

// Bytes as text a person can paste. Bytes valid in the locale's encoding
// that decode to printable text are that text unchanged. Text cannot hold
// other bytes, and must not hold control characters (C0, DEL, and C1 where
// the encoding decodes them: a newline or an ESC pasted into a terminal acts),
// so then the whole is written as a shell word in ANSI-C quoting, each byte
// outside printable ASCII as "\xHH" ("/tmp/a\xFF" gives "$'/tmp/a\xff'",
// "/tmp/a\nb" gives "$'/tmp/a\x0ab'", "\" and "'" escaped): pasted into a
// terminal it names the very file, and anywhere else it reads unambiguously.
QString PastableText(std::string_view Bytes);

// What a hit drags out as: "text/uri-list" with FileUri(Path) and a CR LF,
// and "text/plain" with PastableText(Path).
std::unique_ptr<QMimeData> HitMimeData(std::string_view Path);

// Puts PastableText(Bytes) on the clipboard.
void CopyToClipboard(std::string_view Bytes);
