// A peer for the whole window: the same form (gui/qt/mainu.ui, compiled here by
// uic) driven as a Qt developer would first write it. QSerialPort on the
// window's thread; a QTimer writes the poll every 0.1 s; readyRead appends
// readAll() to a buffer, splits it at CR, and for each complete line sets the
// result fields with setText, setPlainText and QString::number. No refresh
// ceiling, no caching, no threads of its own.
//
// With QUELLIX_QTFORM_DRAW=0 it polls and reads the replies but sets no
// field: what waking ten times a second costs a Qt program before it draws
// anything.
//
// Arguments, report and "stop" on standard input as consumer_window.cpp.
#include <QApplication>
#include <QByteArray>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/harness/wire.h"
#include "ui_mainu.h"

namespace {

class Form {
public:
    explicit Form(bool draw) : draw_(draw) {
        ui_.setupUi(&window_);
        // The form's level label is a placeholder one character wide; give it
        // room for the widest level, as the window does.
        ui_.Label7->setGeometry(ui_.Label7->x() - 60, ui_.Label7->y(), ui_.Label7->width() + 60, ui_.Label7->height());
    }

    bool open(const QString& path) {
        port_.setPortName(path);
        if (!port_.open(QIODevice::ReadWrite)) return false;
        port_.setBaudRate(QSerialPort::Baud57600);
        QObject::connect(&port_, &QSerialPort::readyRead, [this] { readyRead(); });
        QObject::connect(&poll_, &QTimer::timeout, [this] { port_.write("s", 1); });
        poll_.start(100);
        window_.show();
        return true;
    }

    void stop() {
        poll_.stop();
        QObject::disconnect(&port_, nullptr, nullptr, nullptr);
    }

private:
    void readyRead() {
        pending_ += port_.readAll();
        qsizetype from = 0;
        for (qsizetype cr; (cr = pending_.indexOf('\r', from)) >= 0; from = cr + 1) line(pending_.mid(from, cr - from));
        pending_.remove(0, from);
        if (draw_) ui_.Edit1->setText(QString::fromLatin1(pending_));
    }

    void line(const QByteArray& text) {
        if (!draw_) return;
        ui_.Memo2->setPlainText(QString::fromLatin1(text));
        ui_.Edit2->setText(QString::number(text.size()));
        if (text.size() == 20) hex_ = text.mid(15, 4);
        ui_.Edit3->setText(QString::fromLatin1(hex_));
        const int reading = hex_.toInt(nullptr, 16);
        const float volts = static_cast<float>(reading) * 5.0f / 1023.0f;
        ui_.Edit4->setText(QString::number(reading));
        ui_.Edit5->setText(QString::number(volts, 'g', 15));
        ui_.Label7->setText(QString::number(volts / 0.0259f - 82.48f, 'f', 1));
    }

    bool draw_;
    QWidget window_;
    Ui::Tmain ui_;
    QSerialPort port_;
    QTimer poll_;
    QByteArray pending_;
    QByteArray hex_;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4 || (std::strcmp(argv[1], "rate") != 0 && std::strcmp(argv[1], "poll") != 0)) {
        std::fputs("usage: consumer-qtform rate|poll PORT COUNT\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    const char* draw = std::getenv("QUELLIX_QTFORM_DRAW");
    Form form(draw == nullptr || std::strcmp(draw, "0") != 0);
    if (!form.open(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "cannot open %s\n", argv[2]);
        return 1;
    }
    harness::Tally tally;
    double mainCpu0 = 0;
    // As the window: the work starts once the form has settled (fonts
    // loaded, every control painted once).
    QTimer::singleShot(500, [&] {
        tally.ready();
        mainCpu0 = harness::threadCpuSeconds();
    });
    QSocketNotifier stop(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) < 0) return;
        stop.setEnabled(false);
        tally.finish();
        tally.mainCpu = harness::threadCpuSeconds() - mainCpu0;
        form.stop();
        tally.report();
        QApplication::quit();
    });
    return QApplication::exec();
}
