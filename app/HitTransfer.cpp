/*
 * Turns the raw bytes of a path into forms other programs accept. The URI is encoded from the
 * bytes directly, while text is decoded first and used only if it encodes back to the same bytes
 * and holds no control characters; otherwise the bytes are quoted. Drag and clipboard share that
 * text form.
 */
#include "HitTransfer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>

namespace {

QByteArray ToByteArray(std::string_view Bytes) {
  return QByteArray(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
}

bool IsControl(QChar Char) {
  const char16_t Code = Char.unicode();
  return Code < 0x20 || (Code >= 0x7F && Code <= 0x9F);
}

// Text pasted into a terminal must not carry control characters: an ESC can
// end a bracketed paste and a newline runs what came before it.
bool SafeAsText(const QByteArray& Bytes, const QString& Text) {
  // Decoding puts a replacement character where bytes are invalid, so encoding again exposes the
  // loss: in UTF-8, 0xFF comes back as EF BF BD.
  return Text.toLocal8Bit() == Bytes && std::none_of(Text.begin(), Text.end(), IsControl);
}

QString AnsiCQuoted(const QByteArray& Bytes) {
  QString Word = QStringLiteral("$'");
  for (const char Byte : Bytes) {
    // Where char is signed, 0xFF would be formatted as -1. Two digits are always written, so a
    // following "b" is not read as part of the number.
    const auto Code = static_cast<unsigned char>(Byte);
    if (Byte == '\\' || Byte == '\'')
      Word += QStringLiteral("\\") + QLatin1Char(Byte);
    else if (Code < 0x20 || Code > 0x7E)
      Word += QStringLiteral("\\x%1").arg(Code, 2, 16, QLatin1Char('0'));
    else
      Word += QLatin1Char(Byte);
  }
  return Word + QLatin1Char('\'');
}

}  // namespace

QByteArray FileUri(std::string_view Path) {
  return QByteArrayLiteral("file://") + ToByteArray(Path).toPercentEncoding("/");
}

std::string_view FileNamePart(std::string_view Path) {
  const std::size_t Slash = Path.rfind('/');
  // A path ending in "/" gives an empty name.
  return Slash == std::string_view::npos ? Path : Path.substr(Slash + 1);
}

QString PastableText(std::string_view Bytes) {
  const QByteArray Raw = ToByteArray(Bytes);
  const QString Text = QString::fromLocal8Bit(Raw);
  return SafeAsText(Raw, Text) ? Text : AnsiCQuoted(Raw);
}

std::unique_ptr<QMimeData> HitMimeData(std::string_view Path) {
  auto Data = std::make_unique<QMimeData>();
  Data->setData(QStringLiteral("text/uri-list"), FileUri(Path) + "\r\n");
  Data->setText(PastableText(Path));
  return Data;
}

void CopyToClipboard(std::string_view Bytes) {
  QGuiApplication::clipboard()->setText(PastableText(Bytes));
}
