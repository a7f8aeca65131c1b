// The QSerialPort peer, written as a Qt developer writes it: QSerialPort on
// the port at 57600 8N1 in a QCoreApplication, readyRead connected to a slot
// that appends readAll() to a QByteArray, splits it at CR, and decodes each
// line with QByteArray::toInt(16) and QString::number. Polling writes the
// next request from the same slot once a reply is in. Same arguments and
// report as the other consumers (see wire.h).
#include <QByteArray>
#include <QCoreApplication>
#include <QSerialPort>
#include <QString>

#include <cstdio>
#include <cstdlib>

#include "bench/harness/wire.h"

namespace {

using harness::Tally;
using harness::Work;

class Consumer {
public:
    Consumer(Work work, long count, Tally& tally) : work_(work), count_(count), tally_(tally) {}

    bool open(const QString& path) {
        port_.setPortName(path);
        if (!port_.open(QIODevice::ReadWrite)) return false;
        port_.setBaudRate(QSerialPort::Baud57600);
        port_.setDataBits(QSerialPort::Data8);
        port_.setParity(QSerialPort::NoParity);
        port_.setStopBits(QSerialPort::OneStop);
        port_.setFlowControl(QSerialPort::NoFlowControl);
        QObject::connect(&port_, &QSerialPort::readyRead, [this] { readyRead(); });
        return true;
    }

    void start() {
        tally_.ready();
        pollEnd_ = tally_.wall0 + count_ * 1'000'000;
        if (work_ == Work::Poll) port_.write("s", 1);
    }

private:
    void readyRead() {
        pending_ += port_.readAll();
        qsizetype from = 0;
        const std::uint64_t before = tally_.lines;
        for (qsizetype cr; (cr = pending_.indexOf('\r', from)) >= 0; from = cr + 1) line(pending_.mid(from, cr - from));
        pending_.remove(0, from);
        if (finished())
            done();
        else if (work_ == Work::Poll && tally_.lines != before)
            port_.write("s", 1);
    }

    void line(const QByteArray& text) {
        ++tally_.lines;
        if (work_ == Work::Latency)
            tally_.latencies.push_back(harness::latencyOf({text.constData(), static_cast<std::size_t>(text.size())}));
        if (text.size() != 20) return;
        const int reading = text.mid(15, 4).toInt(nullptr, 16);
        const float volts = static_cast<float>(reading) * 5.0f / 1023.0f;
        const float level = volts / 0.0259f - 82.48f;
        voltsText_ = QString::number(volts, 'g', 15);
        levelText_ = QString::number(level, 'f', 1);
        tally_.sum += static_cast<std::uint64_t>(reading);
    }

    bool finished() const {
        if (work_ == Work::Poll) return harness::monotonicNs() >= pollEnd_;
        return tally_.lines >= static_cast<std::uint64_t>(count_);
    }

    void done() {
        tally_.finish();
        QObject::disconnect(&port_, nullptr, nullptr, nullptr);
        QCoreApplication::quit();
    }

    Work work_;
    long count_;
    Tally& tally_;
    QSerialPort port_;
    QByteArray pending_;
    QString voltsText_, levelText_;
    std::int64_t pollEnd_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Work work{};
    if (argc != 4 || !harness::parseWork(argv[1], work)) {
        std::fputs("usage: consumer-qserialport WORK PORT COUNT\n", stderr);
        return 2;
    }
    QCoreApplication app(argc, argv);
    Tally tally;
    Consumer consumer(work, std::atol(argv[3]), tally);
    if (!consumer.open(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "cannot open %s\n", argv[2]);
        return 1;
    }
    consumer.start();
    QCoreApplication::exec();
    tally.report();
    return 0;
}
