// quellix-shot: the window measuring for a few seconds without anyone at the
// keyboard, for the demo on a machine without a display (under Xvfb) and for
// people who want a picture of it.
//
//     quellix-shot [--port TEXT] OUTPUT.png [SECONDS [TREND.png]]
//
// Builds the main window, picks the 0.1 s sampling rate, presses Start,
// prints every reading the window showed (one tab-separated row each: the
// last line, its length, the hex field, the reading, volts, dBm), saves the
// window as a PNG with its caption above it, presses Stop and closes the
// window. With TREND.png the trend window is open over the 1 minute span
// from the start and is saved there too, with its caption. On standard error it says what the caption was and whether
// the figures showed as stale. The port is com1, as the port map resolves it (QUELLIX_PORTS), or what --port types
// into the port box (another port's name, or a remote instrument's mqtt:// URL). Exit status: 0 when the
// window showed at least one reading, 1 when it did not or Start failed, 2 on a usage error.
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

#include "gui/qt/mainu.h"
#include "gui/qt/mainu_fields.h"
#include "gui/qt/mainu_mainthread.h"
#include "gui/qt/trendview.h"

namespace {

QString shown(const Tmain& window, const char* name) {
    const QObject* control = window.findChild<QObject*>(QString::fromLatin1(name));
    if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
        return edit->text();
    }
    if (const auto* memo = qobject_cast<const QPlainTextEdit*>(control)) {
        return memo->toPlainText();
    }
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        return label->text();
    }
    return {};
}

void click(const Tmain& window, const char* name) {
    if (auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(name))) {
        button->click();
    }
}

// Prints the result fields, in the order of their roles, when they show a
// line not printed before.
class ShotRecorder {
public:
    explicit ShotRecorder(const Tmain& window) : window_(window) {}
    void sample() {
        QStringList row;
        for (const quellix::FieldControl& field : quellix::kFieldControls) {
            if (field.role != quellix::FieldRole::Line) {
                row << shown(window_, field.name);
            }
        }
        if (row.front().isEmpty() || row == last_) {
            return;
        }
        last_ = row;
        ++rows_;
        out_ << row.join(QLatin1Char('\t')) << Qt::endl;
    }
    int rows() const { return rows_; }

private:
    const Tmain& window_;
    QStringList last_;
    int rows_ = 0;
    QTextStream out_{stdout};
};

// The window as a desktop shows it: its caption in a title bar above it. A
// virtual X server runs no window manager, so nothing else would draw the
// caption, and the caption is part of what the window says (a lost device).
QImage framed(QWidget& window) {
    const QImage inside = window.grab().toImage();
    QFont font = window.font();
    font.setBold(true);
    const int bar = QFontMetrics(font).height() + 10;
    QImage picture(inside.width(), inside.height() + bar, QImage::Format_RGB32);
    picture.fill(QColor(0x3c, 0x48, 0x5a));
    QPainter painter(&picture);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(8, 0, inside.width() - 16, bar), Qt::AlignVCenter | Qt::AlignLeft, window.windowTitle());
    painter.drawImage(0, bar, inside);
    painter.end();
    return picture;
}

// What the picture cannot say in its pixels alone.
void report(const Tmain& window) {
    const auto* level =
        window.findChild<const QLabel*>(QString::fromLatin1(quellix::controlName(quellix::FieldRole::Level)));
    const QString stale = level != nullptr && !level->toolTip().isEmpty()
                              ? QStringLiteral("stale (%1)").arg(level->toolTip())
                              : QStringLiteral("current");
    std::fprintf(stderr, "quellix-shot: caption \"%s\", figures %s\n", window.windowTitle().toUtf8().constData(),
                 stale.toUtf8().constData());
}

// Saves the window, and the trend window when asked; false when a file
// cannot be written.
bool saveShots(Tmain& window, const QString& file, const QString& trendFile) {
    report(window);
    if (!framed(window).save(file)) {
        std::fprintf(stderr, "quellix-shot: cannot write %s\n", file.toLocal8Bit().constData());
        return false;
    }
    if (trendFile.isEmpty()) return true;
    window.trendWindow()->redraw();
    if (!framed(*window.trendWindow()).save(trendFile)) {
        std::fprintf(stderr, "quellix-shot: cannot write %s\n", trendFile.toLocal8Bit().constData());
        return false;
    }
    return true;
}

// Starts measuring at 0.1 s, sampling the window as it goes, and opens the
// trend window beside it when asked.
void startMeasuring(Tmain& window, QTimer& sampler, bool trend, const QString& port) {
    if (!port.isEmpty()) window.findChild<QComboBox*>(QStringLiteral("ComboBox1"))->setEditText(port);
    click(window, "RadioGroup1Item0");
    click(window, "Button2");
    sampler.start(100);
    if (trend) {
        window.showTrend(true);
        window.trendWindow()->move(window.geometry().right() + 24, window.y());
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(Tmain::applicationTitle());
    QStringList args = QApplication::arguments();
    QString port;
    if (args.size() > 2 && args[1] == QStringLiteral("--port")) {
        port = args[2];
        args.remove(1, 2);
    }
    bool secondsOk = true;
    const double seconds = args.size() > 2 ? args[2].toDouble(&secondsOk) : 4.0;
    if (args.size() < 2 || args.size() > 4 || !secondsOk || seconds <= 0 || seconds > 600) {
        std::fputs("usage: quellix-shot [--port TEXT] OUTPUT.png [SECONDS [TREND.png]]\n", stderr);
        return 2;
    }
    const quellix::MainThreadBridge bridge;
    Tmain window;
    bool openFailed = false;
    window.showOpenError = [&openFailed, &window](const QString& text) {
        std::fprintf(stderr, "quellix-shot: %s\n%s\n", text.toLocal8Bit().constData(),
                     window.openFailureReason().toLocal8Bit().constData());
        openFailed = true;
    };
    window.show();
    ShotRecorder recorder(window);
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &window, [&recorder] { recorder.sample(); });
    const QString trendFile = args.size() > 3 ? args[3] : QString();
    QTimer::singleShot(200, &window, [&] { startMeasuring(window, sampler, !trendFile.isEmpty(), port); });
    bool saved = false;
    QTimer::singleShot(200 + static_cast<int>(seconds * 1000), &window, [&] {
        recorder.sample();
        saved = saveShots(window, args[1], trendFile);
        click(window, "Button3");
        window.close();
    });
    QApplication::exec();
    return (openFailed || !saved || recorder.rows() == 0) ? 1 : 0;
}
