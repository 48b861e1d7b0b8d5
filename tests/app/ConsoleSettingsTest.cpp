// The console's settings as the one settings reader gives them, and the login QR code drawn for a
// terminal.
#include "SettingsFile.h"
#include "TempDir.h"
#include "TerminalQrCode.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

// One settings file and what must come of it: the lines put after a fixed section head, then the
// port, its valid flag and the address expected from the reader.
struct PortCase
{
    const char *lines;
    quint16 port;
    bool valid;
    const char *address;
};

} // namespace

TEST(ConsoleSettings, PortAndAddressWithTheirDefaults)
{
    // Port 0 comes back for a missing key, an explicit 0 and a refused value alike, so the valid
    // flag is what tells a mistake from a default. 70000 is above the 65535 a quint16 holds; cut
    // to 16 bits it would pass as 4464.
    const PortCase cases[] = {
        {"", 0, true, "127.0.0.1"},
        {"ConsolePort=8080\r\n", 8080, true, "127.0.0.1"},
        {"ConsolePort= 9000 \r\nConsoleAddress=0.0.0.0\r\n", 9000, true, "0.0.0.0"},
        {"ConsolePort=0\r\nConsoleAddress=\r\n", 0, true, "127.0.0.1"},
        {"ConsolePort=http\r\n", 0, false, "127.0.0.1"},
        {"ConsolePort=70000\r\n", 0, false, "127.0.0.1"},
        {"ConsolePort=-1\r\n", 0, false, "127.0.0.1"},
    };
    for (const PortCase &c : cases) {
        TempDir dir;
        // The fixed part ends in CR LF, so the lines of the case start on a line of their own
        // inside the same section.
        dir.write("Settings.ini", QByteArray("[Settings]\r\nEntityID=1\r\n") + c.lines);
        const auto v = SettingsFile::read(dir.file("Settings.ini"));
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->consolePort, c.port) << c.lines;
        EXPECT_EQ(v->consolePortValid, c.valid) << c.lines;
        EXPECT_EQ(v->consoleAddress, c.address) << c.lines;
    }
}

TEST(ConsoleSettings, HostNamesAndSessionTimesWithTheirDefaults)
{
    struct Case
    {
        const char *lines;
        QStringList names;
        int idleMinutes;
        int hours;
    };
    const Case cases[] = {
        {"", {}, 30, 12},
        {"ConsoleHostNames= relay.example , 10.0.0.5:8470,,\r\nConsoleSessionIdleMinutes=5\r\nConsoleSessionHours=1\r\n",
         {"relay.example", "10.0.0.5:8470"}, 5, 1},
        // Nothing shorter than a minute or an hour: a zero would end every session at once.
        {"ConsoleSessionIdleMinutes=0\r\nConsoleSessionHours=-4\r\n", {}, 1, 1},
    };
    for (const Case &c : cases) {
        TempDir dir;
        dir.write("Settings.ini", QByteArray("[Settings]\r\nEntityID=1\r\n") + c.lines);
        const auto v = SettingsFile::read(dir.file("Settings.ini"));
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->consoleHostNames, c.names) << c.lines;
        EXPECT_EQ(v->consoleSessionIdleMinutes, c.idleMinutes) << c.lines;
        EXPECT_EQ(v->consoleSessionHours, c.hours) << c.lines;
    }
}

namespace {

/// A 25 x 25 module pattern with the three finder patterns and a scatter of modules between them.
QList<QList<bool>> sampleModules()
{
    const int n = 25;
    QList<QList<bool>> m(n, QList<bool>(n, false));
    // Draws one 7 x 7 finder from its top left module: a dark border, a light ring, and a dark 3 x
    // 3 core at rows and columns 2 to 4.
    const auto finder = [&](int top, int left) {
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 7; ++c)
                m[top + r][left + c] =
                    r == 0 || r == 6 || c == 0 || c == 6 || (r >= 2 && r <= 4 && c >= 2 && c <= 4);
    };
    finder(0, 0);
    finder(0, n - 7);
    finder(n - 7, 0);
    // Starting at 8 leaves row and column 7 light and touches none of the finders. Module (8, 8)
    // gives 80 % 5 = 0 and is dark, (8, 9) gives 83 % 5 = 3 and stays light.
    for (int r = 8; r < n; ++r)
        for (int c = 8; c < n; ++c)
            m[r][c] = (r * 7 + c * 3) % 5 < 2;
    return m;
}

QImage draw(const QList<QList<bool>> &m, int scale, int margin, bool transparentGround)
{
    // 25 modules at scale 4 with a margin of 16 make 132 pixels a side.
    const int size = int(m.size()) * scale + 2 * margin;
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(transparentGround ? Qt::transparent : Qt::white);
    QPainter p(&image);
    for (int r = 0; r < m.size(); ++r)
        for (int c = 0; c < m.size(); ++c)
            if (m[r][c])
                p.fillRect(margin + c * scale, margin + r * scale, scale, scale, QColor(20, 20, 20));
    return image;
}

} // namespace

TEST(TerminalQrCode, ReadsTheModulesBackWhateverTheScaleAndGround)
{
    const QList<QList<bool>> expected = sampleModules();
    for (const auto &[scale, margin, transparent] :
         {std::tuple{4, 16, false}, std::tuple{7, 3, true}, std::tuple{1, 0, false}}) {
        const QImage image = draw(expected, scale, margin, transparent);
        EXPECT_EQ(TerminalQrCode::modules(image), expected)
            << "scale " << scale << " transparent " << transparent;
    }
    // The 29 module rows are odd in number, so the fifteenth line carries a single one.
    const QString text = TerminalQrCode::render(draw(expected, 4, 16, false));
    // 25 modules and a quiet zone of 2 on each side, two module rows per line.
    EXPECT_EQ(text.count('\n'), (25 + 4 + 1) / 2);
    EXPECT_TRUE(text.startsWith("\x1b[30;47m"));
    EXPECT_TRUE(text.contains(QChar(0x2588)));
}

TEST(TerminalQrCode, NoCodeNoText)
{
    // A fully transparent image and a null one must both end in empty text.
    QImage blank(300, 300, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    EXPECT_TRUE(TerminalQrCode::render(blank).isEmpty());
    EXPECT_TRUE(TerminalQrCode::render(QImage()).isEmpty());
}
