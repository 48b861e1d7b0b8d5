#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <optional>

/// The page's login QR code for a terminal: the picture read back into its modules and drawn with
/// Unicode half blocks, two module rows per text line, black on white whatever the terminal's colours.
namespace TerminalQrCode {

/// The code's modules (true = dark), row by row, without the quiet zone; empty when the picture
/// holds no code (blank canvas). Transparent pixels count as light.
QList<QList<bool>> modules(const QImage &picture);

/// The text to print: ANSI colours, a quiet zone of 2 modules, each line ended by "\n"; empty when
/// the picture holds no code.
QString render(const QImage &picture);

} // namespace TerminalQrCode
