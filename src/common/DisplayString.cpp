/*
 * Appends text to a plain-text memo through a cursor at the document's end, turning each line feed
 * into a new block. It keeps a guarded pointer to the main memo so every other helper can reach
 * it, and those helpers add the date-time prefix and the value formatting.
 */
#include "common/DisplayString.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>

#include "common/Clock.h"
#include "common/DateTimeUtil.h"
#include "common/Globals.h"

namespace {
// QPointer becomes null when the memo is destroyed, and DisplayString then does nothing.
QPointer<QPlainTextEdit> g_memo;

void appendPiece(QTextCursor& c, QString& piece) {
  if (!piece.isEmpty()) {
    c.insertText(piece);
    piece.clear();
  }
}
}  // namespace

void DisplayString(QPlainTextEdit* Memo, const QString& S) {
  if (!Memo) return;
  const QByteArray bytes = S.toLatin1();  // the 8-bit code page; unmappable characters become '?'
  QTextCursor c(Memo->document());
  c.movePosition(QTextCursor::End);
  QString piece;
  for (char ch : bytes) {
    const unsigned char u = static_cast<unsigned char>(ch);
    // Pending characters are flushed first so they stay on the line they belong to.
    if (u == '\n') {
      appendPiece(c, piece);
      c.insertBlock();
    } else if (u == '\r') {
      // dropped
    } else if (u >= 0x20 && u <= 0x7E) {
      piece += QLatin1Char(ch);
    } else {
      piece += QLatin1Char(' ');
    }
  }
  appendPiece(c, piece);
  // Leaves the widget's own cursor at the end of the new text.
  Memo->moveCursor(QTextCursor::End);
}

void SetMainMemo(QPlainTextEdit* memo) { g_memo = memo; }
QPlainTextEdit* MainMemo() { return g_memo.data(); }
void ShowInMemo(const QString& S) { DisplayString(g_memo.data(), S); }
void MemoLine(const QString& text) { ShowInMemo(CRLF + LocaleDateTimeText(Clock::Now()) + QLatin1Char(' ') + text); }

QString FormatValue72n(double v) {
  QString s = FS.toString(v, 'f', 2);  // QLocale adds the locale's thousands separators
  // Pads on the left to 7 characters: 3.5 gives "3.50", four characters, so three spaces go before
  // it; longer texts are left as they are.
  if (s.size() < 7) s = QString(7 - s.size(), QLatin1Char(' ')) + s;
  return s;
}

void DisplayValues(const QDateTime& MyDateTime, const QString& MLabel, const QString& FU, double MyValue) {
  QString line = CRLF + LocaleDateTimeText(MyDateTime);
  if (MyValue != static_cast<double>(NoValue))
    line += QStringLiteral("  Meter ") + MLabel + QStringLiteral("  ") + FU + QStringLiteral(" = ") + FormatValue72n(MyValue);
  else
    line += QStringLiteral("  No value returned from meter ") + MLabel;
  ShowInMemo(line);
}
